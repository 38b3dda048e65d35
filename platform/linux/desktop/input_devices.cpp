// Keyboard, mouse and foreground window from the X server. Each device holds a connection of its
// own and asks the server for the whole desktop's state (QueryKeymap, QueryPointer), so the state
// arrives whichever program's window is in front. XCB reports a lost connection and a request on
// a vanished window as values, where Xlib's default handlers would end the process. Without an X11
// display (a Wayland session without Xwayland) the devices see nothing.
#include "platform/desktop/input_devices.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/desktop/directinput_key_codes.h"
#include "platform/linux/desktop/x11_display.h"

namespace platform {
namespace {

constexpr std::uint8_t kDown = 0x80;

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> Adopt(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

class XcbConnection {
public:
    XcbConnection() {
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            const char* display = std::getenv("DISPLAY");
            throw InputDeviceError(std::string("Cannot connect to the X display \"") +
                                   (display != nullptr ? display : "") + "\"");
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~XcbConnection() { xcb_disconnect(connection_); }
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* Get() const { return connection_; }
    xcb_window_t Root() const { return root_; }

    // Throws when the server can no longer be reached; `what` names the request that failed.
    void ThrowIfLost(const char* what) const {
        if (xcb_connection_has_error(connection_) != 0) {
            throw InputDeviceError(std::string("The X display connection was lost (") + what + ")");
        }
    }

    xcb_atom_t Atom(const char* name) const {
        auto reply = Adopt(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::string(name).size(), name), nullptr));
        ThrowIfLost("InternAtom");
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

class XKeyboard final : public IKeyboardDevice {
public:
    KeyboardState ReadState() override {
        auto reply = Adopt(xcb_query_keymap_reply(x_.Get(), xcb_query_keymap(x_.Get()), nullptr));
        x_.ThrowIfLost("QueryKeymap");
        if (!reply) throw InputDeviceError("The X server refused the keyboard state");
        KeyboardState state{};
        for (int xKeyCode = 0; xKeyCode < 256; ++xKeyCode) {
            if ((reply->keys[xKeyCode / 8] & (1u << (xKeyCode % 8))) == 0) continue;
            const std::uint8_t code = x11::DirectInputKeyCode(static_cast<std::uint8_t>(xKeyCode));
            if (code != 0) state[code] = kDown;
        }
        return state;
    }

private:
    XcbConnection x_;
};

class XMouse final : public IMouseDevice {
public:
    MouseState ReadState() override {
        auto reply = Adopt(
            xcb_query_pointer_reply(x_.Get(), xcb_query_pointer(x_.Get(), x_.Root()), nullptr));
        x_.ThrowIfLost("QueryPointer");
        if (!reply) throw InputDeviceError("The X server refused the pointer state");
        // X buttons 1, 3 and 2 are DirectInput's 0 (left), 1 (right) and 2 (middle); X buttons 4
        // and 5 are the wheel, and the pointer's mask does not carry the side buttons.
        MouseState state;
        const auto mask = reply->mask;
        if (mask & XCB_KEY_BUT_MASK_BUTTON_1) state.Buttons[0] = kDown;
        if (mask & XCB_KEY_BUT_MASK_BUTTON_3) state.Buttons[1] = kDown;
        if (mask & XCB_KEY_BUT_MASK_BUTTON_2) state.Buttons[2] = kDown;
        return state;
    }

private:
    XcbConnection x_;
};

// The focused window, raised to the top-level window that holds it: the window with WM_STATE
// (the client window a window manager manages), or without a window manager the child of the
// root. When the focus follows the pointer, the window manager's _NET_ACTIVE_WINDOW names it.
class XForegroundWindow final : public IForegroundWindow {
public:
    XForegroundWindow()
        : wmState_(x_.Atom("WM_STATE")), netActiveWindow_(x_.Atom("_NET_ACTIVE_WINDOW")) {}

    WindowId Current() override {
        std::lock_guard lock(mutex_);
        auto focus =
            Adopt(xcb_get_input_focus_reply(x_.Get(), xcb_get_input_focus(x_.Get()), nullptr));
        x_.ThrowIfLost("GetInputFocus");
        if (!focus) return 0;
        xcb_window_t window = focus->focus;
        if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT ||
            window == x_.Root()) {
            return ActiveWindow();
        }
        if (window != lastFocus_) {
            lastTopLevel_ = TopLevelOf(window);
            lastFocus_ = window;
        }
        return lastTopLevel_;
    }

private:
    WindowId ActiveWindow() {
        lastFocus_ = XCB_WINDOW_NONE;
        if (netActiveWindow_ == XCB_ATOM_NONE) return 0;
        auto reply = Adopt(xcb_get_property_reply(
            x_.Get(),
            xcb_get_property(x_.Get(), 0, x_.Root(), netActiveWindow_, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        x_.ThrowIfLost("GetProperty");
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

    bool HasWmState(xcb_window_t window) {
        if (wmState_ == XCB_ATOM_NONE) return false;
        auto reply = Adopt(xcb_get_property_reply(
            x_.Get(), xcb_get_property(x_.Get(), 0, window, wmState_, XCB_ATOM_ANY, 0, 0),
            nullptr));
        x_.ThrowIfLost("GetProperty");
        return reply && reply->type != XCB_ATOM_NONE;
    }

    WindowId TopLevelOf(xcb_window_t window) {
        xcb_window_t childOfRoot = XCB_WINDOW_NONE;
        while (window != XCB_WINDOW_NONE && window != x_.Root()) {
            if (HasWmState(window)) return window;
            auto tree =
                Adopt(xcb_query_tree_reply(x_.Get(), xcb_query_tree(x_.Get(), window), nullptr));
            x_.ThrowIfLost("QueryTree");
            if (!tree) return 0;  // the window went away meanwhile
            childOfRoot = window;
            window = tree->parent;
        }
        return childOfRoot;
    }

    XcbConnection x_;
    std::mutex mutex_;
    const xcb_atom_t wmState_;
    const xcb_atom_t netActiveWindow_;
    xcb_window_t lastFocus_ = XCB_WINDOW_NONE;
    WindowId lastTopLevel_ = 0;
};

// The devices of a session without an X11 display: no key or button is ever down and no window
// is in front.
class NoKeyboard final : public IKeyboardDevice {
public:
    KeyboardState ReadState() override { return {}; }
};

class NoMouse final : public IMouseDevice {
public:
    MouseState ReadState() override { return {}; }
};

class NoForegroundWindow final : public IForegroundWindow {
public:
    WindowId Current() override { return 0; }
};

}  // namespace

std::shared_ptr<IKeyboardDevice> OpenKeyboard() {
    if (!linux_x11::IsDisplayNamed()) return std::make_shared<NoKeyboard>();
    return std::make_shared<XKeyboard>();
}

std::shared_ptr<IMouseDevice> OpenMouse() {
    if (!linux_x11::IsDisplayNamed()) return std::make_shared<NoMouse>();
    return std::make_shared<XMouse>();
}

std::shared_ptr<IForegroundWindow> OpenForegroundWindow() {
    if (!linux_x11::IsDisplayNamed()) return std::make_shared<NoForegroundWindow>();
    return std::make_shared<XForegroundWindow>();
}

}  // namespace platform
