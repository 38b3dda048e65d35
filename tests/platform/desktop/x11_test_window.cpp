/*
 * Puts a mapped window on a private X server and changes it through Xlib, waiting for the server
 * after each change. The constructor points DISPLAY at that server before connecting, and the
 * destructor destroys the window, closes the connection and restores the variable. Show, SetIconic
 * and Destroy share that one connection and need the window to be alive.
 */
#include "tests/platform/desktop/x11_test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/private_x_server.h"

namespace platform::testing {

struct X11TestWindow::State {
    // Members are destroyed in reverse order after the destructor's body has closed the
    // connection, so the server outlives its client.
    test_support::PrivateXServer server{"1920x1080x24"};
    std::optional<std::string> previousDisplay;
    Display* display = nullptr;
    // Zero means that the window has been destroyed.
    Window window = 0;
};

namespace {

// Blocks until an event of this type arrives, discarding other structure and exposure events on
// the way. There is no time limit, so the caller must have selected the events and asked for a
// change that really happens.
void WaitFor(Display* display, Window window, int type) {
    XEvent event;
    do {
        XWindowEvent(display, window, StructureNotifyMask | ExposureMask, &event);
    } while (event.type != type);
}

}  // namespace

X11TestWindow::X11TestWindow(int width, int height) : state_(std::make_unique<State>()) {
    if (const char* display = std::getenv("DISPLAY")) state_->previousDisplay = display;
    setenv("DISPLAY", state_->server.DisplayName().c_str(), 1);
    state_->display = XOpenDisplay(nullptr);
    if (!state_->display)
        throw std::runtime_error("no X display (tests of this kind run under Xvfb)");
    Display* d = state_->display;
    int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, screen);
    attributes.override_redirect = False;
    state_->window = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, DefaultDepth(d, screen),
                                   InputOutput, DefaultVisual(d, screen), CWBackPixel, &attributes);
    // Selected before mapping, since a MapNotify sent earlier would not be delivered and the wait
    // below would not end.
    XSelectInput(d, state_->window, StructureNotifyMask | ExposureMask);
    XMapWindow(d, state_->window);
    WaitFor(d, state_->window, MapNotify);
    XSync(d, False);
}

X11TestWindow::~X11TestWindow() {
    Destroy();
    XCloseDisplay(state_->display);
    if (state_->previousDisplay) {
        setenv("DISPLAY", state_->previousDisplay->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

WindowId X11TestWindow::Id() const {
    return state_->window;
}

void X11TestWindow::Show(const CapturedImage& image, int x, int y) {
    Display* d = state_->display;
    int screen = DefaultScreen(d);
    // XDestroyImage frees the data, so it gets its own copy.
    auto* data = static_cast<char*>(malloc(image.Pixels.size() * 4));
    // Clears the top byte, so 0xFF112233 is stored as 0x00112233 and the colour bits stay as they
    // are.
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        reinterpret_cast<std::uint32_t*>(data)[i] = image.Pixels[i] & 0xFFFFFFu;
    // With zero bytes per line Xlib works out the row length itself: at 32 bits a pixel, a width
    // of 10 gives 40 bytes, which matches the packed copy.
    XImage* ximage = XCreateImage(
        d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
        data, static_cast<unsigned>(image.Width), static_cast<unsigned>(image.Height), 32, 0);
    GC gc = XCreateGC(d, state_->window, 0, nullptr);
    XPutImage(d, state_->window, gc, ximage, 0, 0, x, y, static_cast<unsigned>(image.Width),
              static_cast<unsigned>(image.Height));
    XFreeGC(d, gc);
    XDestroyImage(ximage);
    XSync(d, False);
}

// Each call must change the state, because mapping a window that is already mapped sends no
// MapNotify to wait for.
void X11TestWindow::SetIconic(bool iconic) {
    Display* d = state_->display;
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    long value[2] = {iconic ? 3L : 1L, 0L};  // IconicState or NormalState, no icon window
    // Xlib takes 32-bit property items as an array of long, even where long has 64 bits. The mark
    // is written before unmapping, so whoever sees the window unmapped finds it already marked.
    XChangeProperty(d, state_->window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value), 2);
    if (iconic) {
        XUnmapWindow(d, state_->window);
        WaitFor(d, state_->window, UnmapNotify);
    } else {
        XMapWindow(d, state_->window);
        WaitFor(d, state_->window, MapNotify);
    }
    XSync(d, False);
}

void X11TestWindow::Destroy() {
    // Makes a second call harmless, as when a test destroys the window and the destructor then
    // calls this again.
    if (!state_->window) return;
    XDestroyWindow(state_->display, state_->window);
    XSync(state_->display, False);
    state_->window = 0;
}

}  // namespace platform::testing
