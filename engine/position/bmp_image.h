#pragma once
// A captured image written as a Windows bitmap file (32 bits per pixel, uncompressed).
#include <cstdint>
#include <vector>

#include "platform/desktop/window_capture.h"

namespace engine {

std::vector<std::uint8_t> EncodeBmp(const platform::CapturedImage& image);

}  // namespace engine
