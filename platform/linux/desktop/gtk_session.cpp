#include "platform/linux/desktop/gtk_session.h"

#include <gtk/gtk.h>

#include <clocale>
#include <mutex>

#include "platform/desktop/ui_loop.h"

namespace platform::linux_gtk {

void StartGtk() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // The window goes on the X11 display whenever there is one, Xwayland's in a Wayland
        // session included: the keyboard state, the foreground window and the window ids that
        // the key capture compares are the X server's, and Xwayland sees keys only while one of
        // its own windows has the focus. Without an X11 display GTK takes the next backend it
        // can open (Wayland); a GDK_BACKEND set by the user still decides.
        gdk_set_allowed_backends("x11,*");
        started = gtk_init_check(nullptr, nullptr);
        // GTK has set the process's locale from the user's environment, with or without a
        // display. Messages, dates and sorting keep it; numbers are written and read in the C
        // form, as files, CSS, command lines and other programs' texts need them.
        std::setlocale(LC_NUMERIC, "C");
    });
    if (!started) throw UiUnavailableError("cannot open the display");
}

}  // namespace platform::linux_gtk
