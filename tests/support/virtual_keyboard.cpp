/*
 * Runs the keyboard as a child process and talks to it in lines: it reports ready once, then
 * confirms each command by repeating it. Each command waits for its answer before the call
 * returns.
 */
#include "tests/support/virtual_keyboard.h"

#include <chrono>
#include <stdexcept>

namespace test_support {
namespace {

constexpr std::chrono::seconds kAnswerTimeout{30};

}  // namespace

VirtualKeyboard::VirtualKeyboard(const HeadlessCompositor& compositor)
    : keyboard_(LUMO_VIRTUAL_KEYBOARD_PROGRAM, {},
                {"WAYLAND_DISPLAY=" + compositor.WaylandDisplay()}, ChildProcess::Input::FromTest) {
    const auto answer = keyboard_.ReadLine(kAnswerTimeout);
    // No answer in time is an empty optional, which also differs from "ready" and so throws.
    if (answer != "ready") {
        throw std::runtime_error("the virtual keyboard did not come up: " +
                                 answer.value_or("no answer"));
    }
}

void VirtualKeyboard::Press(const std::string& name) {
    Send("press " + name);
}

void VirtualKeyboard::Release(const std::string& name) {
    Send("release " + name);
}

void VirtualKeyboard::Send(const std::string& line) {
    if (!keyboard_.WriteLine(line)) throw std::runtime_error("the virtual keyboard is gone");
    const auto answer = keyboard_.ReadLine(kAnswerTimeout);
    // Press("h") sends "press h" and expects "done press h"; anything else throws.
    if (answer != "done " + line) {
        throw std::runtime_error("the virtual keyboard did not take \"" + line +
                                 "\": " + answer.value_or("no answer"));
    }
}

}  // namespace test_support
