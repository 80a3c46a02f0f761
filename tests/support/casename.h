// Readable, stable names for the cases of a parameterised suite, made from their texts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A text as a case name may hold it (letters, digits and "_"): "*.tmp " is "StarDottmpBlank",
// "" is "Empty", and a byte that is neither a letter nor a digit nor one of the marks named
// here is "x" and its value in hex.
inline std::string CaseName(std::string_view text)
{
    if (text.empty()) return "Empty";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
        else if (c == '*')
            name += "Star";
        else if (c == '.')
            name += "Dot";
        else if (c == ' ')
            name += "Blank";
        else if (c == '/')
            name += "Slash";
        else if (c == '\\')
            name += "Backslash";
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", byte);
            name += hex;
        }
    }
    return name;
}
