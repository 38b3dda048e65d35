#pragma once
// The desktop a test process shows its windows on: a virtual X server and a session bus of its
// own, made at the first use and kept until the process ends, and the UI loop on the test's
// thread. Or a player's Wayland session on a compositor the test started.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/desktop/ui_loop.h"
#include "platform/desktop/window_capture.h"
#include "tests/support/headless_compositor.h"

namespace test_support {

class DesktopSession {
public:
    // The process's session; the calling thread becomes the UI thread.
    static DesktopSession& Get();
    // A session of the caller's own, whose servers stop when it goes: for a child process that
    // ends without running the process's static destructors.
    DesktopSession();
    // A session on `compositor` set as a player's Wayland session sets it: WAYLAND_DISPLAY names
    // the compositor, DISPLAY its Xwayland (nothing without), GDK_BACKEND is not set, and
    // XDG_RUNTIME_DIR names a private folder; a session bus of its own. The UI loop then connects
    // to the desktop the toolkit chooses there. One per process, as the toolkit starts once.
    explicit DesktopSession(const HeadlessCompositor& compositor);

    platform::IUiLoop& Loop() { return *loop_; }

    // Runs the UI loop's pending work and events until `done` answers true; false when
    // `timeout` passed first. A web view's first page takes about a second on a quiet machine and
    // up to 20 s beside the rest of the suite on a loaded one.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs the UI loop for `duration`.
    void PumpFor(std::chrono::milliseconds duration);

    // A left click of the pointer at (x, y) inside `window`, as the user makes it.
    void ClickAt(platform::WindowId window, int x, int y);

    ~DesktopSession();

private:
    struct Servers;
    std::unique_ptr<Servers> servers_;
    std::unique_ptr<platform::IUiLoop> loop_;
};

// Writes `image` as a PNG file (folders made as needed).
void SavePng(const platform::CapturedImage& image, const std::filesystem::path& file);

// Where the tests leave pictures for people to look at: artifacts/ in the source tree.
std::filesystem::path ArtifactsDirectory();

}  // namespace test_support
