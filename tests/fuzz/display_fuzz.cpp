// The display form of any bytes: valid UTF-8, no control and no character that hides or reorders
// text, one character shown for each character or invalid byte read, and text that needs no
// change left as it was; and the form of a text to read, which draws every valid character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "display.h"

namespace {

// Strict UTF-8: the shortest form, no surrogates, nothing above U+10FFFF. A byte that starts no
// character is one unit of its own (kBad).
constexpr char32_t kBad = 0xFFFFFFFF;
std::vector<char32_t> Units(const std::string& bytes)
{
    std::vector<char32_t> units;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        char32_t u = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool good = n != 0 && i + n <= bytes.size();
        for (std::size_t k = 1; good && k < n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            good = (c & 0xC0) == 0x80;
            u = (u << 6) | (c & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (good && (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) good = false;
        units.push_back(good ? u : kBad);
        i += good ? n : 1;
    }
    return units;
}

// Bidi_Control, and the default-ignorable code points other than variation selectors and
// joiners (Unicode 15, DerivedCoreProperties.txt), and the other controls and separators.
bool Hiding(char32_t u)
{
    struct Range {
        char32_t first, last;
    };
    static const Range ranges[] = {
        {0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x34F, 0x34F},
        {0x61C, 0x61C},     {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},
        {0x200B, 0x200B},   {0x200E, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
        {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE00FF}, {0xE01F0, 0xE0FFF},
    };
    for (const Range& r : ranges)
        if (u >= r.first && u <= r.last) return true;
    return false;
}

bool Joiner(char32_t u) { return u == 0x200C || u == 0x200D; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = DisplayForm(bytes);
    const std::vector<char32_t> in = Units(bytes), out = Units(shown);
    CHECK(out.size() == in.size());
    bool changed = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char32_t u = out[i];
        CHECK(u != kBad);
        CHECK(!Hiding(u));
        if (Joiner(u)) {
            // A joiner stays only between two characters, neither of them plain ASCII.
            CHECK(i > 0 && i + 1 < out.size());
            CHECK(out[i - 1] >= 0x80 && out[i + 1] >= 0x80 && !Joiner(out[i - 1]));
        }
        if (in[i] < 0x20) {
            CHECK(u == 0x2400 + in[i]);
        } else if (in[i] == 0x7F) {
            CHECK(u == 0x2421);
        } else if (u != in[i]) {
            CHECK(u == 0xFFFD);
        }
        changed |= u != in[i];
    }
    if (!changed) CHECK(shown == bytes);
    // The same bytes show the same way every time.
    CHECK(DisplayForm(bytes) == shown);

    // A text to read hides nothing: only invalid bytes and controls are drawn otherwise.
    const std::vector<char32_t> text = Units(TextForm(bytes));
    CHECK(text.size() == in.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (in[i] == kBad)
            CHECK(text[i] == 0xFFFD);
        else if (in[i] < 0x20)
            CHECK(text[i] == 0x2400 + in[i]);
        else if (in[i] == 0x7F)
            CHECK(text[i] == 0x2421);
        else
            CHECK(text[i] == in[i]);
    }
    return 0;
}
