/*
 * Decides from the DISPLAY variable alone, without connecting, whether the window desktop is
 * missing; an empty value counts the same as an unset one.
 */
#include "platform/linux/desktop/x11_display.h"

#include <cstdlib>

#include "platform/desktop/window_desktop.h"

namespace platform {

namespace linux_x11 {

bool IsDisplayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

}  // namespace linux_x11

std::optional<std::string> MissingWindowDesktop() {
    if (linux_x11::IsDisplayNamed()) return std::nullopt;
    return "No X11 display (DISPLAY is not set)";
}

}  // namespace platform
