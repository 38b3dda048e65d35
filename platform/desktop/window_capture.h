#pragma once
// Port: reading a window's client area, the way the position reader watches the game's radar.
// A window is named by its 64-bit id (on X11 the X window id); 0 names no window.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

using WindowId = std::uint64_t;

// A window's client area in client coordinates: left and top are 0, right and bottom the size.
struct ClientRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// A copy of a part of a client area: Width x Height pixels, top row first, each pixel
// 0xAARRGGBB (alpha 0xFF). Parts of the requested rectangle outside the client area are black.
struct CapturedImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint32_t> Pixels;
};

class IWindowCapture {
public:
    virtual ~IWindowCapture() = default;

    // True when the window is minimised (iconic).
    virtual bool IsIconic(WindowId window) = 0;

    // The client rectangle, or nothing when the window does not exist or cannot be queried.
    virtual std::optional<ClientRect> GetClientRect(WindowId window) = 0;

    // A copy of the client-area rectangle at (x, y) of width x height pixels, or nothing when the
    // window cannot be read (missing, not viewable, failed copy). Width and height must be > 0.
    virtual std::optional<CapturedImage> CaptureClientArea(WindowId window, std::int32_t x,
                                                           std::int32_t y, std::int32_t width,
                                                           std::int32_t height) = 0;
};

// The desktop's window capture. Throws std::runtime_error when the desktop is named but cannot
// be opened; without any desktop (MissingWindowDesktop in window_desktop.h) no window exists for
// it.
std::unique_ptr<IWindowCapture> MakeWindowCapture();

}  // namespace platform
