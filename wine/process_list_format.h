#pragma once
// How the text fields of the process lister's answer (wine/process_list.cpp) are written and
// read. A process's image path may hold any character Wine maps from a Unix file name, tabs and
// line ends included; the answer separates fields by tabs and processes by line ends, and ends
// with the line "end". So in a text field every control character (bytes 0x00-0x1F and 0x7F)
// and the escape character '%' itself are written as '%' and two upper-case hex digits ("%0A"
// for a line end, "%25" for '%'); no field then holds a tab or a line end, and no process line
// can pass for the closing one.
//
// Plain C++ without system headers: compiled into the lister (mingw-w64) and the native side.
#include <optional>
#include <string>
#include <string_view>

namespace process_list_format {

inline constexpr char kEscape = '%';

// True for a byte that a text field holds only escaped.
constexpr bool IsEscaped(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == static_cast<unsigned char>(kEscape);
}

inline std::string EscapeField(std::string_view text) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string field;
    field.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (IsEscaped(byte)) {
            field += kEscape;
            field += kHexDigits[byte >> 4];
            field += kHexDigits[byte & 0xF];
        } else {
            field += c;
        }
    }
    return field;
}

// The value of a hex digit (either case); -1 for any other character.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The text of a field with its escapes undone; nothing when an escape is cut short or not
// followed by two hex digits, or when the field holds a control character as it is.
inline std::optional<std::string> UnescapeField(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        auto byte = static_cast<unsigned char>(field[at]);
        if (field[at] != kEscape) {
            if (IsEscaped(byte)) return std::nullopt;
            text += field[at];
            continue;
        }
        int high = at + 2 < field.size() ? HexValue(field[at + 1]) : -1;
        int low = high >= 0 ? HexValue(field[at + 2]) : -1;
        if (low < 0) return std::nullopt;
        text += static_cast<char>(high << 4 | low);
        at += 2;
    }
    return text;
}

}  // namespace process_list_format
