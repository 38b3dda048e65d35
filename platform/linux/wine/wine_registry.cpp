/*
 * Scans a registry file once, line by line, and picks out one text value without building a tree
 * of keys. A line starting with [ switches the inKey state, and value lines count only while it is
 * set. Key names, value names and string data all pass through ReadEscaped, which decodes escapes
 * into UTF-8 by way of EscapedText. Damage on a line that is examined is thrown through Damaged
 * with its line number, while a key or value that is not found gives an empty result.
 */
#include "platform/linux/wine/wine_registry.h"

#include "platform/linux/wine/ascii_case.h"

namespace platform::linux_detail {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// Needs a code point up to 0x10FFFF that is no surrogate; EscapedText joins or replaces surrogates
// before it calls. For example 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give the
// bytes C3 A9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Collects the text of an escaped string. Escapes name UTF-16 code units, so a surrogate pair
// arrives as two escapes and is joined here.
class EscapedText {
public:
    void AddByte(char c) {
        // A waiting high surrogate can no longer be completed, so its replacement character must
        // go in before this byte to keep the order.
        FlushSurrogate();
        text_ += c;
    }
    void AddUnit(char32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            FlushSurrogate();
            high_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_ != 0) {
                // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(text_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
            } else {
                AppendUtf8(text_, 0xFFFD);
            }
            return;
        }
        FlushSurrogate();
        AppendUtf8(text_, unit);
    }
    std::string Take() {
        FlushSurrogate();
        return std::move(text_);
    }

private:
    void FlushSurrogate() {
        if (high_ != 0) AppendUtf8(text_, 0xFFFD);
        high_ = 0;
    }
    std::string text_;
    // The high surrogate waiting for its low half; 0 means none, which no surrogate can equal.
    char32_t high_ = 0;
};

// Returns -1 for a character that is no digit in `base`; the 99 exceeds both bases used here, 8
// and 16.
int DigitValue(char c, int base) {
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    return value < base ? value : -1;
}

// Reads an escaped string from `line` at `pos` up to the unescaped `terminator`, leaving `pos`
// after it. Nothing when the line ends first.
std::optional<std::string> ReadEscaped(std::string_view line, std::size_t& pos, char terminator) {
    EscapedText text;
    while (pos < line.size()) {
        char c = line[pos++];
        // Tested before the backslash, yet an escaped terminator never gets here because the
        // escape branch consumes it.
        if (c == terminator) return text.Take();
        if (c != '\\') {
            text.AddByte(c);
            continue;
        }
        if (pos >= line.size()) return std::nullopt;
        char e = line[pos++];
        switch (e) {
            case 'a':
                text.AddUnit(0x07);
                break;
            case 'b':
                text.AddUnit(0x08);
                break;
            case 'e':
                text.AddUnit(0x1B);
                break;
            case 'f':
                text.AddUnit(0x0C);
                break;
            case 'n':
                text.AddUnit(0x0A);
                break;
            case 'r':
                text.AddUnit(0x0D);
                break;
            case 't':
                text.AddUnit(0x09);
                break;
            case 'v':
                text.AddUnit(0x0B);
                break;
            case 'x': {
                // Takes at most four hex digits and leaves the first other character unread, so
                // \x41g gives A and then g.
                char32_t unit = 0;
                int digits = 0;
                for (int d; digits < 4 && pos < line.size() && (d = DigitValue(line[pos], 16)) >= 0;
                     ++digits, ++pos) {
                    unit = unit * 16 + static_cast<char32_t>(d);
                }
                if (digits == 0)
                    text.AddByte('x');
                else
                    text.AddUnit(unit);
                break;
            }
            default:
                // Up to three octal digits, the first already in `e`: \101 gives 1 * 64 + 0 * 8 +
                // 1 = 65, the letter A.
                if (DigitValue(e, 8) >= 0) {
                    char32_t unit = static_cast<char32_t>(DigitValue(e, 8));
                    for (int digits = 1, d;
                         digits < 3 && pos < line.size() && (d = DigitValue(line[pos], 8)) >= 0;
                         ++digits, ++pos) {
                        unit = unit * 8 + static_cast<char32_t>(d);
                    }
                    text.AddUnit(unit);
                } else {
                    text.AddByte(e);  // \\, \", \] and any other character stand for themselves
                }
        }
    }
    return std::nullopt;
}

[[noreturn]] void Damaged(std::size_t lineNumber, const std::string& what) {
    throw WineRegistryError("line " + std::to_string(lineNumber) + ": " + what);
}

// The data of a value line after "=": the text of a string value, or an error for other types.
std::string ReadStringData(std::string_view data, std::size_t lineNumber) {
    for (std::string_view marker : {"str(2):", "str(1):"}) {
        if (data.starts_with(marker)) data.remove_prefix(marker.size());
    }
    if (!data.starts_with('"')) {
        // The type name in the message ends at the colon: dword:00000001 is reported as dword.
        auto type = data.substr(0, data.find(':'));
        Damaged(lineNumber, "the value is not text but " + std::string(type));
    }
    std::size_t pos = 1;
    auto text = ReadEscaped(data, pos, '"');
    if (!text) Damaged(lineNumber, "the value's text has no closing quote");
    return *text;
}

}  // namespace

std::optional<std::string> ReadWineRegistryText(std::istream& file, std::string_view keyPath,
                                                std::string_view valueName) {
    std::string line;
    std::size_t lineNumber = 0;
    bool inKey = false;
    std::optional<std::string> result;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view text(line);
        if (lineNumber == 1) {
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
            if (text != kHeader)
                Damaged(1, "not a Wine registry file (no \"WINE REGISTRY Version 2\")");
            continue;
        }
        if (text.starts_with('[')) {
            std::size_t pos = 1;
            auto key = ReadEscaped(text, pos, ']');
            if (!key) Damaged(lineNumber, "a key name without its closing ]");
            // Set anew at each key line, so a value of the same name under another key is not
            // taken. Text after the closing ] is ignored.
            inKey = EqualsIgnoringAsciiCase(*key, keyPath);
            continue;
        }
        if (!inKey) continue;

        std::optional<std::string> name;
        std::size_t pos = 0;
        if (text.starts_with("@=")) {
            name = "@";
            // Leaves `pos` on the = so that both forms of name go through the same check below.
            pos = 1;
        } else if (text.starts_with('"')) {
            pos = 1;
            name = ReadEscaped(text, pos, '"');
            if (!name) Damaged(lineNumber, "a value name without its closing quote");
        } else {
            continue;  // comments, options (#time=...), continuation lines of binary data
        }
        if (!EqualsIgnoringAsciiCase(*name, valueName)) continue;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size() || text[pos] != '=') Damaged(lineNumber, "a value without \"=\"");
        ++pos;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        // Reading goes on to the end, so the last of several matches wins and a damaged key line
        // further down still throws.
        result = ReadStringData(text.substr(pos), lineNumber);
    }
    // Also reached when the stream could not be read at all, since no line was counted then.
    if (lineNumber == 0) Damaged(1, "the file is empty");
    return result;
}

}  // namespace platform::linux_detail
