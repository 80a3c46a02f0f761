// Four name patterns and a name against a model of the rules written from them: a star counts
// only first or last and cuts the name at a dot; a to z alone ignore case.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <string>

#include "check.h"
#include "patterns.h"

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ModelPrepared(const std::string& p)
{
    if (p.empty()) return p;
    std::string prepared = p[0] == '*' ? p.substr(p.size() < 2 ? p.size() : 2) : p;
    if (p.back() == '*') {
        // Scanned from the end, each dot cuts off everything from it on.
        prepared = p;
        for (std::size_t i = prepared.size(); i-- > 0;)
            if (prepared[i] == '.') prepared.erase(i);
    }
    return Upper(prepared);
}

std::string ModelNameForm(const std::string& p, const std::string& name)
{
    std::string form = Upper(name);
    if (p.empty()) return form;
    if (p.front() == '*') {
        const std::size_t dot = form.find('.');
        if (dot != std::string::npos) form.erase(0, dot + 1);
    }
    if (p.back() == '*') {
        const std::size_t dot = form.rfind('.');
        if (dot != std::string::npos) form.erase(dot);
    }
    return form;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::array<std::string, 4> patterns;
    for (std::string& p : patterns)
        p = input.ConsumeRandomLengthString(32);
    const std::string name = input.ConsumeRemainingBytesAsString();
    // Names that a listing hands out are never empty.
    if (name.empty()) return 0;

    TNamePatterns tested;
    tested.PreparePatterns(patterns);
    bool expected = false;
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string& p = patterns[static_cast<std::size_t>(slot - 1)];
        CHECK(tested.Pattern(slot) == Upper(p));
        CHECK(tested.Prepared(slot) == ModelPrepared(p));
        if (!p.empty() && ModelPrepared(p) == ModelNameForm(p, name)) expected = true;
    }
    CHECK(tested.MatchesPatterns(name) == expected);
    // Asked again, the same answer: nothing of one name is left for the next.
    CHECK(tested.MatchesPatterns(name) == expected);
    return 0;
}
