/*
 * Writes bytes as lowercase hex text, two digits each; no bytes give an empty string.
 */
#include "contract/text/hex.h"

namespace contract {

std::string ToLowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high four bits go first, so 0x0A becomes "0a".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

}  // namespace contract
