// Small conversions in the manner of the classic run-time library.
#include "sysutils.h"

#include <charconv>
#include <cstring>

AnsiString SysErrorMessage(int error)
{
    if (error == errDriveChanged) return "The drive's folder is not the one it was";
    return std::strerror(error);
}

AnsiString IntToStr(std::int64_t value) { return std::to_string(value); }

std::int64_t StrToInt(const AnsiString& text)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes a "-" but no "+".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}
