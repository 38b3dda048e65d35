#pragma once
// Typing into the window that has the focus of a compositor's seat, as a player types: a keyboard
// of the test's own with a standard keymap (programs/virtual_keyboard.cpp), whose keys stay
// down until released. Needs a compositor with virtual keyboards (HeadlessCompositor::Kind::Sway).
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/headless_compositor.h"

namespace test_support {

class VirtualKeyboard {
public:
    // Puts the keyboard on the compositor's seat; throws std::runtime_error when it cannot.
    explicit VirtualKeyboard(const HeadlessCompositor& compositor);

    // The key that carries the X key symbol `name` ("h", "Escape", "Alt_L" ...) goes down, or up;
    // each returns once the compositor has handled it, and throws std::runtime_error when it
    // did not.
    void Press(const std::string& name);
    void Release(const std::string& name);

private:
    void Send(const std::string& line);

    ChildProcess keyboard_;
};

}  // namespace test_support
