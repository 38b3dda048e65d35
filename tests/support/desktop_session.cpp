/*
 * Gives the test process a desktop of its own and drives the UI loop on it. Both constructors
 * start the servers, point the environment at them and only then make the loop, which connects to
 * the desktop those variables name. The loop is declared after the servers, so it is destroyed
 * while they still run. Window events are handled only while PumpUntil or PumpFor runs, so a test
 * has to pump after ClickAt to see its effect.
 */
#include "tests/support/desktop_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/support/private_session_bus.h"
#include "tests/support/private_x_server.h"
#include "tests/support/temp_directory.h"

namespace test_support {

// The session bus starts with the struct. The two optional members depend on the constructor: the
// X server for the virtual desktop, the runtime folder for the Wayland one.
struct DesktopSession::Servers {
    std::optional<PrivateXServer> Display;
    PrivateSessionBus Bus;
    std::optional<TempDirectory> RuntimeFolder;
};

namespace {

// Keep the tests' desktop to itself: no accessibility bus, no portal.
void KeepDesktopPrivate() {
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_USE_PORTAL", "0", 1);
}

}  // namespace

DesktopSession& DesktopSession::Get() {
    static DesktopSession session;
    return session;
}

DesktopSession::DesktopSession() : servers_(std::make_unique<Servers>()) {
    servers_->Display.emplace("1920x1080x24");
    setenv("DISPLAY", servers_->Display->DisplayName().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", servers_->Bus.Address().c_str(), 1);
    // Together with the x11 backend below, this keeps the toolkit off a Wayland session inherited
    // from whoever runs the tests.
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    KeepDesktopPrivate();
    loop_ = platform::MakeUiLoop();
}

DesktopSession::DesktopSession(const HeadlessCompositor& compositor)
    : servers_(std::make_unique<Servers>()) {
    servers_->RuntimeFolder.emplace("lumo-runtime");
    // A runtime folder must be open to its owner alone.
    std::filesystem::permissions(servers_->RuntimeFolder->Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", servers_->RuntimeFolder->Path().c_str(), 1);
    setenv("WAYLAND_DISPLAY", compositor.WaylandDisplay().c_str(), 1);
    if (compositor.X11Display().empty()) {
        // An inherited DISPLAY would otherwise lead to an X server outside this session.
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", compositor.X11Display().c_str(), 1);
    }
    unsetenv("GDK_BACKEND");
    setenv("DBUS_SESSION_BUS_ADDRESS", servers_->Bus.Address().c_str(), 1);
    KeepDesktopPrivate();
    loop_ = platform::MakeUiLoop();
}

// The servers stop when the process ends, after every test's windows are gone.
DesktopSession::~DesktopSession() = default;

bool DesktopSession::PumpUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is asked before the clock, so one that already holds succeeds even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The call doesn't block and says whether it dispatched anything. Sleeping only when idle
        // handles a burst of events without delay, yet doesn't spin.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

void DesktopSession::PumpFor(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    // The condition ends the wait; the doubled timeout only has to lie beyond it. For 100 ms the
    // limit is 200 ms.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration * 2);
}

void DesktopSession::ClickAt(platform::WindowId window, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("cannot open the display");
    Window child = 0;
    int rootX = 0, rootY = 0;
    // The fake pointer moves in root window coordinates, so the point inside the window is
    // translated first.
    XTranslateCoordinates(display, static_cast<Window>(window), DefaultRootWindow(display), x, y,
                          &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Waits until the server has processed the motion, press and release.
    XSync(display, False);
    XCloseDisplay(display);
}

void SavePng(const platform::CapturedImage& image, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.Width, image.Height);
    // Rows may be padded, so each starts at a multiple of the stride, not of three times the
    // width.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            // Red, green and blue are taken from the high bits down and the top byte is dropped:
            // 0xFF102030 is written as 10, 20, 30 in hexadecimal.
            std::uint32_t argb = image.Pixels[static_cast<std::size_t>(y) * image.Width + x];
            guchar* out = pixels + y * stride + x * 3;
            out[0] = static_cast<guchar>(argb >> 16);
            out[1] = static_cast<guchar>(argb >> 8);
            out[2] = static_cast<guchar>(argb);
        }
    }
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        // The message is copied before the error that owns it is freed.
        std::string message = error ? error->message : "unknown";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot save " + file.string() + ": " + message);
    }
}

std::filesystem::path ArtifactsDirectory() {
    return LUMO_ARTIFACTS_DIR;
}

}  // namespace test_support
