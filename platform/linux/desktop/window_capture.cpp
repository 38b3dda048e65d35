// Window capture on X11: client size from XGetWindowAttributes, pixels from XGetImage, the
// minimised state from the ICCCM WM_STATE property that the window manager keeps.
#include "platform/desktop/window_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/linux/desktop/x11_display.h"

namespace platform {
namespace {

// Xlib reports protocol errors through one process-wide handler. Errors on our own connections
// are recorded for the call that caused them; errors on other connections go to the handler
// that was installed before ours.
std::mutex g_trapMutex;
// An entry exists for a connection from its constructor to its destructor, and having one is what
// marks the connection as ours. The value is 0 or the code of the latest error since ClearError.
// Guarded by g_trapMutex.
std::map<Display*, int> g_trappedErrors;
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerInstalled;

// Xlib calls this on the thread that is reading from the connection, so that thread must not
// already hold g_trapMutex.
int RecordXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_trapMutex);
        auto it = g_trappedErrors.find(display);
        if (it != g_trappedErrors.end()) {
            it->second = event->error_code;
            return 0;
        }
    }
    // The lock is released by now, so the earlier handler runs without it.
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

constexpr long kIconicState = 3;  // ICCCM WM_STATE value of a minimised window

// Counts the zero bits below the mask, so 0xFF00 gives 8. A zero mask gives 0 instead of looping
// forever.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a colour field of any width to 0..255. With mask 0xF800 and pixel 0x8000, value is 16 and
// max is 31, giving 16 * 255 / 31 = 131. The early return for an empty mask avoids dividing by
// zero.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    unsigned long value = (pixel & mask) >> ShiftOf(mask);
    unsigned long max = mask >> ShiftOf(mask);
    return static_cast<std::uint32_t>(value * 255 / max);
}

class X11WindowCapture final : public IWindowCapture {
public:
    X11WindowCapture() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("cannot open the X display");
        // Must run once per process: a second installation would store RecordXError as its own
        // predecessor, and an error on a foreign connection would then recurse without end.
        std::call_once(g_handlerInstalled,
                       [] { g_previousHandler = XSetErrorHandler(RecordXError); });
        {
            std::lock_guard lock(g_trapMutex);
            g_trappedErrors[display_] = 0;
        }
        // False creates the atom when nobody has interned it yet, so the property can be queried
        // even before a window manager has used it.
        wmState_ = XInternAtom(display_, "WM_STATE", False);
    }

    ~X11WindowCapture() override {
        {
            // The entry is removed while the display is still open, so the map never keeps a
            // pointer to a closed connection.
            std::lock_guard lock(g_trapMutex);
            g_trappedErrors.erase(display_);
        }
        XCloseDisplay(display_);
    }

    bool IsIconic(WindowId window) override {
        if (window == 0) return false;
        std::lock_guard lock(mutex_);
        ClearError();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(display_, static_cast<Window>(window), wmState_, 0, 2,
                                        False, wmState_, &type, &format, &count, &after, &data);
        // Synced comes first so that the check always waits for the server. A window without the
        // property reports type None and counts as not minimised.
        bool ok =
            Synced() && status == Success && data && type == wmState_ && format == 32 && count >= 1;
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits, hence
        // the cast.
        bool iconic = ok && reinterpret_cast<long*>(data)[0] == kIconicState;
        if (data) XFree(data);
        return iconic;
    }

    std::optional<ClientRect> GetClientRect(WindowId window) override {
        if (window == 0) return std::nullopt;
        std::lock_guard lock(mutex_);
        XWindowAttributes attributes{};
        if (!Attributes(window, attributes)) return std::nullopt;
        return ClientRect{0, 0, attributes.width, attributes.height};
    }

    // Returns opaque 0xAARRGGBB pixels, row by row, with x and y relative to the window. An empty
    // size, a window that is not viewable or a failed read gives nullopt.
    std::optional<CapturedImage> CaptureClientArea(WindowId window, std::int32_t x, std::int32_t y,
                                                   std::int32_t width,
                                                   std::int32_t height) override {
        if (window == 0 || width <= 0 || height <= 0) return std::nullopt;
        std::lock_guard lock(mutex_);
        XWindowAttributes attributes{};
        if (!Attributes(window, attributes) || attributes.map_state != IsViewable)
            return std::nullopt;

        CapturedImage image;
        image.Width = width;
        image.Height = height;
        image.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                            0xFF000000u);

        // Only the part inside the client area can be read; the rest stays black.
        std::int64_t left = std::max<std::int64_t>(x, 0);
        std::int64_t top = std::max<std::int64_t>(y, 0);
        // The sum is taken in 64 bits so that it cannot overflow. With x = -10, width = 100 and a
        // window 50 wide, left is 0 and right is min(90, 50) = 50.
        std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, attributes.width);
        std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, attributes.height);
        // An area wholly outside the window is not a failure: the caller gets the black image.
        if (left >= right || top >= bottom) return image;

        ClearError();
        XImage* raw = XGetImage(display_, static_cast<Window>(window), static_cast<int>(left),
                                static_cast<int>(top), static_cast<unsigned>(right - left),
                                static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        // The window can vanish or shrink after its attributes were read, so the read itself is
        // checked again.
        if (!Synced() || !raw) {
            if (raw) XDestroyImage(raw);
            return std::nullopt;
        }
        const Visual* visual = attributes.visual;
        // In this layout a pixel already has the result's channel order, so only the alpha byte
        // has to be set.
        bool plain32 = raw->bits_per_pixel == 32 && raw->red_mask == 0xFF0000 &&
                       raw->green_mask == 0xFF00 && raw->blue_mask == 0xFF &&
                       raw->byte_order == LSBFirst;
        for (int row = 0; row < raw->height; ++row) {
            // Skips the black margin above and to the left. With x = -10, y = -5 and width = 100,
            // the first row read starts at 5 * 100 + 10 = 510.
            std::uint32_t* out = image.Pixels.data() + (top - y + row) * width + (left - x);
            if (plain32) {
                const auto* in =
                    reinterpret_cast<const std::uint32_t*>(raw->data + row * raw->bytes_per_line);
                for (int col = 0; col < raw->width; ++col) out[col] = in[col] | 0xFF000000u;
            } else {
                // Other depths and byte orders go through XGetPixel, and the visual's masks pick
                // out the channels.
                for (int col = 0; col < raw->width; ++col) {
                    unsigned long pixel = XGetPixel(raw, col, row);
                    out[col] = 0xFF000000u | Channel(pixel, visual->red_mask) << 16 |
                               Channel(pixel, visual->green_mask) << 8 |
                               Channel(pixel, visual->blue_mask);
                }
            }
        }
        XDestroyImage(raw);
        return image;
    }

private:
    bool Attributes(WindowId window, XWindowAttributes& attributes) {
        ClearError();
        Status status = XGetWindowAttributes(display_, static_cast<Window>(window), &attributes);
        return Synced() && status != 0;
    }

    void ClearError() {
        std::lock_guard lock(g_trapMutex);
        g_trappedErrors[display_] = 0;
    }

    // Waits for the server to have handled every request so far; false when one of them failed.
    bool Synced() {
        // XSync must come before the lock, because it may run RecordXError on this thread, which
        // takes the same non-recursive mutex.
        XSync(display_, False);
        std::lock_guard lock(g_trapMutex);
        return g_trappedErrors[display_] == 0;
    }

    // Held through each public query, so that one thread's ClearError cannot wipe an error another
    // thread is about to check. Always taken before g_trapMutex.
    std::mutex mutex_;
    Display* display_ = nullptr;
    Atom wmState_ = None;
};

// The capture of a session without an X11 display, where the windows it reads do not exist.
class NoWindowCapture final : public IWindowCapture {
public:
    bool IsIconic(WindowId) override { return false; }
    std::optional<ClientRect> GetClientRect(WindowId) override { return std::nullopt; }
    std::optional<CapturedImage> CaptureClientArea(WindowId, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int32_t) override {
        return std::nullopt;
    }
};

}  // namespace

std::unique_ptr<IWindowCapture> MakeWindowCapture() {
    // When a display is named but cannot be opened, the X11WindowCapture constructor throws and
    // the exception reaches the caller.
    if (!linux_x11::IsDisplayNamed()) return std::make_unique<NoWindowCapture>();
    return std::make_unique<X11WindowCapture>();
}

}  // namespace platform
