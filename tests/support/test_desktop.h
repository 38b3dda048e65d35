#pragma once
// A private X desktop for tests of key input: its own virtual server (DISPLAY points to it while
// the object lives), windows that take the focus, and key and button presses through XTest.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/input_devices.h"
#include "tests/support/private_x_server.h"

namespace test_support {

class TestDesktop {
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // A new mapped top-level window.
    platform::WindowId CreateWindow();
    // A mapped child window inside `parent`.
    platform::WindowId CreateChildWindow(platform::WindowId parent);
    // Marks the window as a client window that a window manager manages (WM_STATE).
    void MarkManaged(platform::WindowId window);
    // Marks the window as one that process `pid` shows (_NET_WM_PID).
    void MarkOwnedBy(platform::WindowId window, int pid);
    // Moves `window` (of any client) into `frame`, as a window manager that frames its clients
    // does; a mapped window stays mapped.
    void Reparent(platform::WindowId window, platform::WindowId frame);
    // Sets the root's window-list property `property` (such as "_NET_CLIENT_LIST") to `windows`,
    // as a window manager publishes its clients.
    void PublishWindowList(const std::string& property,
                           const std::vector<platform::WindowId>& windows);
    void Focus(platform::WindowId window);

    // Presses or releases the key that carries the key symbol (XK_ constants of X11/keysym.h).
    void Press(unsigned long keySym);
    void Release(unsigned long keySym);
    // Presses or releases pointer button 1 (left), 2 (middle) or 3 (right).
    void PressButton(unsigned int button);
    void ReleaseButton(unsigned int button);
    // The X key code of the key that carries the key symbol.
    unsigned int KeyCodeOf(unsigned long keySym);

    // Closes this desktop's own connection and stops the server: every other connection to it
    // is lost.
    void Shutdown();

private:
    struct Connection;
    PrivateXServer server_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    std::unique_ptr<Connection> x_;
};

}  // namespace test_support
