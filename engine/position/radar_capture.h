#pragma once
// The square around the game's radar in the bottom-left corner of its client area, its capture
// and its grey image.
#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>

#include "platform/desktop/window_capture.h"

namespace engine {

// In client coordinates (origin top-left, y downwards).
struct RadarSquare {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// A 242-pixel square at a client width of 1920, scaled by the width alone; 33 pixels from the
// left edge and 26 above the bottom edge.
RadarSquare ComputeRadarSquare(std::int32_t clientWidth, std::int32_t clientHeight);

// The client rectangle; nothing for window 0 or when the window cannot be queried.
std::optional<platform::ClientRect> SafeGetClientRect(platform::IWindowCapture& capture,
                                                      platform::WindowId window);

// The square's pixels; nothing for window 0, an empty square or a failed capture.
std::optional<platform::CapturedImage> SafeCapture(platform::IWindowCapture& capture,
                                                   platform::WindowId window,
                                                   const RadarSquare& square);

// The capture as an 8-bit one-channel matrix of the same size, through a BMP round trip.
cv::Mat BitmapToMat(const platform::CapturedImage& image);

}  // namespace engine
