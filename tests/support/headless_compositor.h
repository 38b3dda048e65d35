#pragma once
// A Wayland compositor of the test's own on its headless backend (no screen, no input devices),
// with Xwayland or without, as a player's desktop session runs one: weston, whose Xwayland window
// manager frames every X11 window, or sway, whose seat takes typed keys from a virtual keyboard
// (programs/virtual_keyboard.cpp). Its sockets are in a private runtime folder of its own.
//
// Sway refuses to run as root: a test running as root runs it as nobody, and lets root's
// clients into its Xwayland.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_directory.h"

namespace test_support {

class HeadlessCompositor {
public:
    enum class Kind { Weston, Sway };
    enum class Xwayland { Off, On };

    // Starts the compositor and waits until its Wayland socket (and Xwayland, when on) take
    // clients; throws std::runtime_error with the compositor's log when it does not come up
    // within `timeout`.
    HeadlessCompositor(Kind kind, Xwayland xwayland,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Ends the compositor (and its Xwayland) and waits for it.
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // The compositor's socket as an absolute path, which WAYLAND_DISPLAY may hold.
    const std::string& WaylandDisplay() const { return waylandDisplay_; }
    // Xwayland's display name (":3"); empty without Xwayland.
    const std::string& X11Display() const { return x11Display_; }

    // What the compositor wrote to its log so far.
    std::string Log() const;

private:
    void StartWeston(Xwayland xwayland);
    void StartSway(Xwayland xwayland);
    // Waits until the compositor answers on its socket and, with Xwayland, until its display is
    // known; false when `timeout` passed first.
    bool WaitUntilUp(Xwayland xwayland, std::chrono::milliseconds timeout);

    Kind kind_;
    TempDirectory folder_{"lumo-wayland"};
    std::filesystem::path logFile_;
    std::unique_ptr<ChildProcess> process_;
    std::string waylandDisplay_;
    std::string x11Display_;
};

}  // namespace test_support
