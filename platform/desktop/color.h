#pragma once
// A colour as 0xAARRGGBB, the way the palette writes it (#FF2C2D32 is Argb{0xFF2C2D32}).
#include <cstdint>

namespace platform {

struct Argb {
    std::uint32_t Value = 0xFF000000u;

    constexpr std::uint8_t A() const { return static_cast<std::uint8_t>(Value >> 24); }
    constexpr std::uint8_t R() const { return static_cast<std::uint8_t>(Value >> 16); }
    constexpr std::uint8_t G() const { return static_cast<std::uint8_t>(Value >> 8); }
    constexpr std::uint8_t B() const { return static_cast<std::uint8_t>(Value); }
    friend constexpr bool operator==(Argb, Argb) = default;
};

}  // namespace platform
