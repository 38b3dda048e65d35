/*
 * Drives a private X server through one Xlib connection: it points DISPLAY to that server, creates
 * and marks windows, moves the focus and injects input through XTest. Changes to properties,
 * parents, focus and input end with XSync, so the server has processed them when the method
 * returns and other clients can see the effect. Destruction closes the connection and stops the
 * server before DISPLAY gets its earlier state back.
 */
#include "tests/support/test_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <stdexcept>

namespace test_support {

struct TestDesktop::Connection {
    Display* display = nullptr;
};

TestDesktop::TestDesktop() : x_(std::make_unique<Connection>()) {
    // The value is copied because the setenv below may invalidate the pointer; the flag tells an
    // unset variable from an empty one.
    if (const char* display = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = display;
    }
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    x_->display = XOpenDisplay(server_.DisplayName().c_str());
    if (x_->display == nullptr) throw std::runtime_error("cannot open " + server_.DisplayName());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display, &event, &error, &major, &minor)) {
        throw std::runtime_error("the test server has no XTEST extension");
    }
}

TestDesktop::~TestDesktop() {
    Shutdown();
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

namespace {

Window MapAndWait(Display* display, Window parent) {
    Window window = XCreateSimpleWindow(display, parent, 0, 0, 200, 100, 0, 0, 0);
    // Selected before mapping, or the MapNotify could be missed and the loop below would wait
    // forever.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    // The mask also delivers other events, such as ConfigureNotify, which are dropped here.
    // XWindowEvent flushes pending requests before it blocks, so the map request does go out.
    do {
        XWindowEvent(display, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    return window;
}

}  // namespace

platform::WindowId TestDesktop::CreateWindow() {
    return MapAndWait(x_->display, DefaultRootWindow(x_->display));
}

platform::WindowId TestDesktop::CreateChildWindow(platform::WindowId parent) {
    return MapAndWait(x_->display, static_cast<Window>(parent));
}

void TestDesktop::MarkManaged(platform::WindowId window) {
    Atom wmState = XInternAtom(x_->display, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so a 32-bit
    // element type would be misread.
    long normalState[2] = {1, 0};
    XChangeProperty(x_->display, static_cast<Window>(window), wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(normalState), 2);
    XSync(x_->display, False);
}

void TestDesktop::MarkOwnedBy(platform::WindowId window, int pid) {
    Atom wmPid = XInternAtom(x_->display, "_NET_WM_PID", False);
    long owner = pid;
    XChangeProperty(x_->display, static_cast<Window>(window), wmPid, XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&owner), 1);
    XSync(x_->display, False);
}

void TestDesktop::Reparent(platform::WindowId window, platform::WindowId frame) {
    XReparentWindow(x_->display, static_cast<Window>(window), static_cast<Window>(frame), 0, 0);
    XSync(x_->display, False);
}

void TestDesktop::PublishWindowList(const std::string& property,
                                    const std::vector<platform::WindowId>& windows) {
    // Copied into longs as format 32 needs; an empty list leaves the property in place with no
    // elements.
    std::vector<long> ids(windows.begin(), windows.end());
    Atom name = XInternAtom(x_->display, property.c_str(), False);
    XChangeProperty(x_->display, DefaultRootWindow(x_->display), name, XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(ids.data()),
                    static_cast<int>(ids.size()));
    XSync(x_->display, False);
}

void TestDesktop::Focus(platform::WindowId window) {
    // The window must be viewable, or the server reports a BadMatch error. If it later stops being
    // viewable, the focus goes to its closest viewable ancestor.
    XSetInputFocus(x_->display, static_cast<Window>(window), RevertToParent, CurrentTime);
    XSync(x_->display, False);
}

unsigned int TestDesktop::KeyCodeOf(unsigned long keySym) {
    // Gives 0 when no key carries the symbol.
    return XKeysymToKeycode(x_->display, keySym);
}

void TestDesktop::Press(unsigned long keySym) {
    // XTest takes key codes, so the symbol is translated first; the key stays down until Release.
    XTestFakeKeyEvent(x_->display, KeyCodeOf(keySym), True, CurrentTime);
    XSync(x_->display, False);
}

void TestDesktop::Release(unsigned long keySym) {
    XTestFakeKeyEvent(x_->display, KeyCodeOf(keySym), False, CurrentTime);
    XSync(x_->display, False);
}

void TestDesktop::PressButton(unsigned int button) {
    XTestFakeButtonEvent(x_->display, button, True, CurrentTime);
    XSync(x_->display, False);
}

void TestDesktop::ReleaseButton(unsigned int button) {
    XTestFakeButtonEvent(x_->display, button, False, CurrentTime);
    XSync(x_->display, False);
}

void TestDesktop::Shutdown() {
    // Null after the first call, so the destructor does not close the connection again after an
    // explicit Shutdown.
    if (x_->display != nullptr) {
        XCloseDisplay(x_->display);
        x_->display = nullptr;
    }
    server_.Stop();
}

}  // namespace test_support
