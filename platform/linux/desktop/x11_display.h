#pragma once
// Whether an X11 display is named for this process to connect to.

namespace platform::linux_x11 {

// True when DISPLAY names a display. A named display may still be unreachable; one that is not
// named is no X11 desktop at all (a Wayland session without Xwayland).
bool IsDisplayNamed();

}  // namespace platform::linux_x11
