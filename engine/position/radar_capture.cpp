/*
 * Locates the radar in a game window and turns its pixels into a grey matrix. The client size
 * gives the square, the square bounds the capture, and the capture is encoded as a BMP in memory
 * for OpenCV to decode.
 */
#include "engine/position/radar_capture.h"

#include <opencv2/imgcodecs.hpp>

#include "engine/position/bmp_image.h"

namespace engine {

RadarSquare ComputeRadarSquare(std::int32_t clientWidth, std::int32_t clientHeight) {
    // 32-bit arithmetic as the game's own sizes are: the product wraps like the platform's int.
    auto side = static_cast<std::int32_t>(static_cast<std::uint32_t>(clientWidth) * 242u) / 1920;
    // Integer division rounds the side down: a 2560 x 1440 client area gives side 322 and Y 1440 -
    // 322 - 26 = 1092.
    return {33, clientHeight - side - 26, side, side};
}

std::optional<platform::ClientRect> SafeGetClientRect(platform::IWindowCapture& capture,
                                                      platform::WindowId window) {
    if (window == 0) return std::nullopt;
    try {
        return capture.GetClientRect(window);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<platform::CapturedImage> SafeCapture(platform::IWindowCapture& capture,
                                                   platform::WindowId window,
                                                   const RadarSquare& square) {
    // Client widths from 0 to 7 scale to side 0, so they end here without a capture.
    if (window == 0 || square.Width <= 0 || square.Height <= 0) return std::nullopt;
    try {
        return capture.CaptureClientArea(window, square.X, square.Y, square.Width, square.Height);
    } catch (...) {
        return std::nullopt;
    }
}

cv::Mat BitmapToMat(const platform::CapturedImage& image) {
    std::vector<std::uint8_t> bmp = EncodeBmp(image);
    return cv::imdecode(bmp, cv::IMREAD_GRAYSCALE);
}

}  // namespace engine
