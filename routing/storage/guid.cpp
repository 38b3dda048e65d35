/*
 * Creates random GUIDs and converts them between stored bytes and their text form. Parse and
 * ToString share one table, kTextOrder. It only swaps positions in pairs (0 with 3, 1 with 2, 4
 * with 5, 6 with 7), so it maps both ways.
 */
#include "routing/storage/guid.h"

#include <random>

#include "contract/text/hex.h"

namespace routing {

namespace {
// Position in the text's hexadecimal digit pairs of each stored byte.
constexpr std::array<int, 16> kTextOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
}  // namespace

Guid Guid::NewRandom() {
    std::random_device device;
    Guid guid;
    for (auto& b : guid.bytes) {
        b = static_cast<std::uint8_t>(device() & 0xFF);
    }
    // The third field is stored little-endian, so its high byte, which holds the version digit, is
    // byte 7 and not byte 6.
    guid.bytes[7] = static_cast<std::uint8_t>((guid.bytes[7] & 0x0F) | 0x40);  // version 4
    guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);  // variant
    return guid;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> textBytes{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        const int high = contract::HexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? contract::HexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        textBytes[k++] = static_cast<std::uint8_t>(high * 16 + low);
        ++i;
    }
    Guid guid;
    for (std::size_t i = 0; i < 16; ++i) {
        // Stored byte 0 comes from text pair 3, so a text starting "00112233-" gives 33 22 11 00
        // as the first four bytes.
        guid.bytes[i] = textBytes[kTextOrder[i]];
    }
    return guid;
}

std::string Guid::ToString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        const std::uint8_t b = bytes[kTextOrder[i]];
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

}  // namespace routing
