#pragma once
// Translation from the X server's key codes to DirectInput key codes.
#include <cstdint>

namespace platform::x11 {

// The DirectInput key code of an X key code, or 0 when DirectInput has no code for that key.
// X key codes are the kernel's input-event codes plus 8, as every current X server on Linux
// (Xorg with evdev or libinput, Xwayland, Xvfb) numbers them.
std::uint8_t DirectInputKeyCode(std::uint8_t xKeyCode);

}  // namespace platform::x11
