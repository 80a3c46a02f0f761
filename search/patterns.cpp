// Name patterns: their preparation from what the user typed, and the match of a name.
#include <algorithm>

#include "patterns.h"

namespace {
// The part of the name from begin to end, upper-cased, equals the prepared pattern.
bool EqualsUpper(const AnsiString& name, std::size_t begin, std::size_t end,
                 const AnsiString& prepared)
{
    if (end - begin != prepared.size()) return false;
    return std::equal(prepared.begin(), prepared.end(),
                      name.begin() + static_cast<std::ptrdiff_t>(begin),
                      [](char p, char c) { return UpCase(c) == p; });
}
} // namespace

void TNamePatterns::PreparePatterns(const std::array<AnsiString, 4>& texts)
{
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        const AnsiString& p = texts[i];
        slot.pattern = p;
        slot.prepared.clear();
        slot.leadingStar = !p.empty() && p.front() == '*';
        slot.trailingStar = !p.empty() && p.back() == '*';
        if (p.empty()) continue;
        // A leading star drops two characters, whatever the second one is.
        slot.prepared = slot.leadingStar ? p.substr(std::min<std::size_t>(2, p.size())) : p;
        if (slot.trailingStar) {
            // A trailing star undoes the leading one and keeps what lies before the first dot.
            slot.prepared = p;
            const std::size_t dot = slot.prepared.find('.');
            if (dot != AnsiString::npos) slot.prepared.erase(dot);
        }
    }
    for (Slot& slot : slots_) {
        std::transform(slot.pattern.begin(), slot.pattern.end(), slot.pattern.begin(), UpCase);
        std::transform(slot.prepared.begin(), slot.prepared.end(), slot.prepared.begin(), UpCase);
    }
}

bool TNamePatterns::MatchesPatterns(const AnsiString& name) const
{
    for (const Slot& slot : slots_) {
        // An empty slot's form is the whole name, which is never empty, so it cannot match.
        if (slot.pattern.empty()) continue;
        std::size_t begin = 0;
        std::size_t end = name.size();
        if (slot.leadingStar) {
            const std::size_t dot = name.find('.');
            if (dot != AnsiString::npos) begin = dot + 1;
        }
        if (slot.trailingStar) {
            const std::size_t dot = name.rfind('.');
            if (dot != AnsiString::npos && dot >= begin) end = dot;
        }
        // Dots are no letters, so cutting before upper-casing gives the same form.
        if (EqualsUpper(name, begin, end, slot.prepared)) return true;
    }
    return false;
}
