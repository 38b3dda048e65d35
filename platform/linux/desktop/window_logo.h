#pragma once
// The program's logo as the loading panel draws it: five shapes in one colour.
#include <cairo.h>

#include "platform/desktop/color.h"

namespace platform::linux_gtk {

inline constexpr int kLogoSize = 120;

// Draws the logo centred in a width x height area.
void DrawLogo(cairo_t* cairo, int width, int height, Argb color);

}  // namespace platform::linux_gtk
