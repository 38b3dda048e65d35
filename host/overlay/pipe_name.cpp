/*
 * Fills 16 bytes from the random device, stamps the GUID version and variant bits over two of
 * them, and appends all as hex to a fixed prefix.
 */
#include "host/overlay/pipe_name.h"

#include <array>
#include <cstdint>
#include <random>

namespace host {

std::string NewPipeName() {
    std::random_device source;
    std::array<std::uint8_t, 16> guid{};
    for (auto& byte : guid) {
        byte = static_cast<std::uint8_t>(source());
    }
    guid[6] = static_cast<std::uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4: random
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "Vorlum-";
    for (const auto byte : guid) {
        // The high digit goes first and zeros are kept: 0x0A gives "0a".
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0x0F];
    }
    return name;
}

}  // namespace host
