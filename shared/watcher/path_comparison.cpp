#include "shared/watcher/path_comparison.h"

#include <optional>

namespace shared {
namespace {

// The next code point of `text` at `pos`; a byte that does not start a valid sequence stands
// for itself, so that any two byte strings can be compared.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    auto byte = static_cast<unsigned char>(text[pos++]);
    int extra = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (byte >= 0x80 && extra == 0) return 0xDC00 + byte;  // a lone continuation byte
    char32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
    if (pos + extra > text.size()) return 0xDC00 + byte;
    for (int i = 0; i < extra; ++i) {
        auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0xDC00 + byte;
        code = (code << 6) | (next & 0x3F);
    }
    pos += extra;
    return code;
}

char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {  // Latin Extended-A
        bool evenIsUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (evenIsUpper) return c | 1;
        if (c == 0x178) return 0xFF;
        return (c % 2 == 1) ? c + 1 : c;  // 0x139..0x148, 0x179..0x17E
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

bool SamePathIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

}  // namespace shared
