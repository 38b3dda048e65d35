/*
 * Converts text between UTF-8 and UTF-16LE bytes, working on whole strings in memory.
 * Utf16LeToUtf8 joins surrogate pairs and passes a lone surrogate on as a code point of its own.
 * Utf8ToUtf16Le lets such code points through again, while malformed UTF-8 becomes U+FFFD.
 */
#include "routing/storage/utf16.h"

#include "contract/text/utf8.h"
#include "routing/storage/errors.h"

namespace routing {

using contract::AppendUtf8;

namespace {

// Takes one 16-bit unit; larger code points must be split before the call.
void AppendUtf16(std::string& out, std::uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) {
        throw FormatError("A UTF-16 string has an odd number of bytes.");
    }
    const auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    const std::size_t count = bytes.size() / 2;
    // ASCII up to the first other character (all of a vehicle script) goes over in one loop.
    std::string out(count, '\0');
    std::size_t i = 0;
    for (; i < count && unit(i) < 0x80; ++i) out[i] = static_cast<char>(unit(i));
    out.resize(i);
    while (i < count) {
        const std::uint32_t u = unit(i++);
        // Only a high unit followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i < count) {
            const std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    // Enough for any input, as a UTF-8 byte yields at most one 2-byte unit.
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        std::uint32_t cp = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            cp = lead;
        } else {
            std::size_t extra = 0;
            // The smallest code point that needs this length; it makes overlong forms such as C0
            // 80 fail the range check below.
            std::uint32_t min = 0;
            if ((lead & 0xE0) == 0xC0) {
                extra = 1, cp = lead & 0x1F, min = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                extra = 2, cp = lead & 0x0F, min = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                extra = 3, cp = lead & 0x07, min = 0x10000;
            }
            bool valid = extra > 0;
            if (valid) {
                for (std::size_t k = 1; k <= extra; ++k) {
                    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
                        valid = false;
                        break;
                    }
                    cp = (cp << 6) | (byte(i + k) & 0x3F);
                }
            }
            if (valid && cp >= min && cp <= 0x10FFFF) {
                length = extra + 1;
            } else {
                // length is still 1 here, so decoding resumes at the very next byte and one bad
                // sequence can yield several U+FFFD.
                cp = 0xFFFD;
            }
        }
        i += length;
        if (cp >= 0x10000) {
            // 0x1F600 leaves 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            AppendUtf16(out, 0xD800 + (cp >> 10));
            AppendUtf16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUtf16(out, cp);
        }
    }
    return out;
}

}  // namespace routing
