// The display forms of byte strings: what a name shows, so that no name can pass for another,
// and what a text shows.
#include "display.h"

namespace {
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point that starts at i, in its shortest form only (no overlong forms, no
// surrogates, nothing above U+10FFFF); kInvalid for a byte that starts none.
char32_t DecodeAt(const AnsiString& bytes, std::size_t i, std::size_t& length)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    length = 1;
    if (b < 0x80) return b;
    char32_t u = 0, minimum = 0;
    std::size_t n = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, u = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, u = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, u = b & 0x07, minimum = 0x10000;
    }
    if (n == 0 || i + n > bytes.size()) return kInvalid;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80) return kInvalid;
        u = (u << 6) | (c & 0x3F);
    }
    if (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kInvalid;
    length = n;
    return u;
}

// Characters that draw nothing, or reorder or break the text around them, and so could make
// one name look like another: controls without a picture, every bidirectional control, line
// and paragraph separators, and the default-ignorable characters other than the variation
// selectors (which only pick a form of what they follow) and the joiners (see below).
bool Hides(char32_t u)
{
    if (u < 0xAD) return u >= 0x80 && u <= 0x9F;
    if (u < 0x2000)
        return u == 0xAD || u == 0x34F || u == 0x61C || u == 0x115F || u == 0x1160 || u == 0x17B4 ||
               u == 0x17B5 || u == 0x180E;
    if (u < 0x3000)
        return u == 0x200B || u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) ||
               (u >= 0x2060 && u <= 0x206F);
    if (u < 0x10000)
        return u == 0x3164 || u == 0xFEFF || u == 0xFFA0 || (u >= 0xFFF0 && u <= 0xFFF8);
    return (u >= 0x1BCA0 && u <= 0x1BCA3) || (u >= 0x1D173 && u <= 0x1D17A) ||
           (u >= 0xE0000 && u <= 0xE0FFF && !(u >= 0xE0100 && u <= 0xE01EF));
}

// The joiners change how the letters of the scripts that join them are drawn, and how emoji
// combine; between such characters they stay, anywhere else they only hide.
bool Joins(char32_t u)
{
    return (u >= 0x0600 && u <= 0x1CFF && !(u >= 0x180B && u <= 0x180F)) ||
           (u >= 0xA800 && u <= 0xABFF) || (u >= 0xFB50 && u <= 0xFDFF) ||
           (u >= 0xFE70 && u <= 0xFEFC) || (u >= 0x2600 && u <= 0x27BF) || u == 0xFE0F ||
           (u >= 0x1F000 && u <= 0x1FAFF);
}
AnsiString Drawn(const AnsiString& bytes, bool hideNothing)
{
    AnsiString shown;
    shown.reserve(bytes.size());
    const auto put = [&shown](char32_t u) {
        if (u < 0x80) {
            shown.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            shown.push_back(static_cast<char>(0xC0 | (u >> 6)));
            shown.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            shown.push_back(static_cast<char>(0xE0 | (u >> 12)));
            shown.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            shown.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    };
    const std::size_t n = bytes.size();
    char32_t before = kInvalid; // the character shown last, as it was shown
    for (std::size_t i = 0; i < n;) {
        std::size_t length;
        const char32_t u = DecodeAt(bytes, i, length);
        char32_t drawn = u;
        if (u < 0x20) {
            drawn = 0x2400 + u;
        } else if (u == 0x7F) {
            drawn = 0x2421;
        } else if (u == kInvalid || (!hideNothing && Hides(u))) {
            drawn = 0xFFFD;
        } else if (!hideNothing && (u == 0x200C || u == 0x200D)) {
            std::size_t next = 0;
            const bool between =
                Joins(before) && i + length < n && Joins(DecodeAt(bytes, i + length, next));
            if (!between) drawn = 0xFFFD;
        }
        if (drawn == u)
            shown.append(bytes, i, length);
        else
            put(drawn);
        before = drawn;
        i += length;
    }
    return shown;
}
} // namespace

AnsiString DisplayForm(const AnsiString& bytes) { return Drawn(bytes, false); }

AnsiString TextForm(const AnsiString& bytes) { return Drawn(bytes, true); }
