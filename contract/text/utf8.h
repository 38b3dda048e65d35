#pragma once
// Reading and writing code points as UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace contract {

// Appends the UTF-8 bytes of `codePoint` (at most 0x10FFFF; surrogates are written as their
// three-byte forms, as the callers that keep unpaired ones need).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// Decodes the well-formed UTF-8 sequence at `text[i]` and moves `i` past it. Answers nothing,
// and leaves `i` alone, when the bytes there are not a well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, a code point above 0x10FFFF, or a sequence
// cut off by the end of `text`). `i` must be within `text`.
inline std::optional<std::uint32_t> DecodeUtf8At(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    std::uint32_t codePoint;
    // The second byte's range; the later ones are always 80..BF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return std::nullopt;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    i += length;
    return codePoint;
}

}  // namespace contract
