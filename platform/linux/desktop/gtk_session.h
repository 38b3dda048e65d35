#pragma once
// The process's one connection of GTK to the desktop.

namespace platform::linux_gtk {

// Initialises GTK on the calling thread once; throws UiUnavailableError when no display can
// be opened.
void StartGtk();

}  // namespace platform::linux_gtk
