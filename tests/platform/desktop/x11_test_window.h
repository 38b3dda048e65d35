#pragma once
// A real top-level X11 window for tests that read windows: shows given pixels and can be put
// in the minimised state the way a window manager marks it (ICCCM WM_STATE). It lives on a
// virtual X server of its own (DISPLAY names it while the window lives), so that windows of
// tests running at the same time never cover it.
#include <memory>

#include "platform/desktop/window_capture.h"

namespace platform::testing {

class X11TestWindow {
public:
    // Starts a 1920 x 1080 server and maps a width x height window at its top left.
    X11TestWindow(int width, int height);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    WindowId Id() const;

    // Draws the image with its top-left corner at (x, y) of the client area; returns once drawn.
    void Show(const CapturedImage& image, int x = 0, int y = 0);

    // Minimised: unmapped and marked iconic; restored: mapped and marked normal.
    void SetIconic(bool iconic);

    // Destroys the window; its id then names no window.
    void Destroy();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::testing
