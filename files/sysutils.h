// Byte strings, the exceptions and small conversions, in the manner of the classic run-time
// library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

using AnsiString = std::string;

// Raised by StrToInt and by the platform for errors a handler does not catch.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Upper case of a to z only; inline, as names are upper-cased byte by byte.
inline char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
AnsiString IntToStr(std::int64_t value);
// Decimal text, optional sign; anything else raises EConvertError.
std::int64_t StrToInt(const AnsiString& text);
// The error of a file routine on a drive whose root is no longer the directory that the drive
// table was made with; above every errno value.
constexpr int errDriveChanged = 0x10000;
// The system's text for an errno value, and ours for errDriveChanged.
AnsiString SysErrorMessage(int error);
