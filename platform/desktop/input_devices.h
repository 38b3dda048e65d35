#pragma once
// Port: the system keyboard and mouse as the key workers poll them, and the window that has the
// user's attention (the foreground window).
//
// Key codes are the DirectInput key codes (the scan-code numbering where the extended keys carry
// 0x80: right Alt 184, right Ctrl 157, the arrows 200/203/205/208, the keypad Enter 156 ...).
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace platform {

// A top-level window of the desktop (an X window id on Linux); 0 is no window.
using WindowId = std::uint64_t;

// The immediate keyboard state: one byte per key code, bit 0x80 set while the key is down.
using KeyboardState = std::array<std::uint8_t, 256>;

// The immediate state of the mouse's eight buttons in DirectInput order (0 left, 1 right,
// 2 middle, 3 and 4 the side buttons); bit 0x80 set while the button is down.
struct MouseState {
    std::array<std::uint8_t, 8> Buttons{};
};

// A device could not be polled or read (for example the display connection was lost).
class InputDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IKeyboardDevice {
public:
    virtual ~IKeyboardDevice() = default;
    // Polls the keyboard and returns its immediate state; throws InputDeviceError.
    virtual KeyboardState ReadState() = 0;
};

class IMouseDevice {
public:
    virtual ~IMouseDevice() = default;
    // Polls the mouse and returns its immediate state; throws InputDeviceError.
    virtual MouseState ReadState() = 0;
};

class IForegroundWindow {
public:
    virtual ~IForegroundWindow() = default;
    // The top-level window that has the input focus now, or 0; throws InputDeviceError.
    virtual WindowId Current() = 0;
};

// Each call opens a device of its own. The keyboard and the mouse deliver the state of the whole
// desktop whichever window is in front, and are polled by one thread at a time; the foreground
// window may be asked from several threads. Throw InputDeviceError when the desktop is named but
// cannot be reached. Without any desktop (MissingWindowDesktop in window_desktop.h) the devices
// report no key or button down and no window in front.
std::shared_ptr<IKeyboardDevice> OpenKeyboard();
std::shared_ptr<IMouseDevice> OpenMouse();
std::shared_ptr<IForegroundWindow> OpenForegroundWindow();

}  // namespace platform
