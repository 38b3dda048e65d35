#pragma once
// Port: whether the desktop that other programs' windows live on is there at all. The key input,
// the foreground window, the window capture and the window look-up read that desktop; on Linux
// it is the X11 display (the game under Wine is an X11 client, and in a Wayland session it goes
// through Xwayland). The program's own window, its page and its services do not need it.
//
// Without it those parts answer as when no window is found: no key or button is down, no window
// is in front, no window is found, read or captured.
#include <optional>
#include <string>

namespace platform {

// Nothing when the desktop is named; otherwise why it is not there, as a line for the log.
std::optional<std::string> MissingWindowDesktop();

}  // namespace platform
