/*
 * Paints the logo in a single colour by filling shapes given in a 100 x 100 box, which DrawLogo
 * first centres and scales to the target area.
 */
#include "platform/linux/desktop/window_logo.h"

#include <algorithm>
#include <cmath>

namespace platform::linux_gtk {
namespace {

// The shapes in a 100 x 100 box: a ring, a "V" for the road ahead, and three stops.
void Ring(cairo_t* cairo) {
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cairo, 50, 50, 48, 0, 2 * M_PI);
    // Without a new sub-path, cairo would join the two circles with a line. The even-odd rule then
    // leaves the inner disc unfilled.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, 50, 50, 42, 0, 2 * M_PI);
    cairo_fill(cairo);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
}

void Road(cairo_t* cairo) {
    const double points[][2] = {{26, 30}, {36, 30}, {50, 62}, {64, 30},
                                {74, 30}, {55, 76}, {45, 76}};
    cairo_move_to(cairo, points[0][0], points[0][1]);
    for (const auto& point : points) cairo_line_to(cairo, point[0], point[1]);
    cairo_close_path(cairo);
    cairo_fill(cairo);
}

void Stop(cairo_t* cairo, double x, double y, double radius) {
    cairo_arc(cairo, x, y, radius, 0, 2 * M_PI);
    cairo_fill(cairo);
}

}  // namespace

void DrawLogo(cairo_t* cairo, int width, int height, Argb color) {
    double side = std::min(width, height);
    cairo_save(cairo);
    // For a 200 x 120 area, side is 120, the offset is (40, 0) and the scale 1.2. Translating
    // first keeps the offset in unscaled units.
    cairo_translate(cairo, (width - side) / 2, (height - side) / 2);
    cairo_scale(cairo, side / 100.0, side / 100.0);
    cairo_set_source_rgba(cairo, color.R() / 255.0, color.G() / 255.0, color.B() / 255.0,
                          color.A() / 255.0);
    Ring(cairo);
    Road(cairo);
    Stop(cairo, 50, 19, 5);
    Stop(cairo, 28, 70, 4);
    Stop(cairo, 72, 70, 4);
    cairo_restore(cairo);
}

}  // namespace platform::linux_gtk
