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
        started = gtk_init_check(nullptr, nullptr);
        // GTK has set the process's locale from the user's environment, with or without a
        // display. Messages, dates and sorting keep it; numbers are written and read in the C
        // form, as files, CSS, command lines and other programs' texts need them.
        std::setlocale(LC_NUMERIC, "C");
    });
    if (!started) throw UiUnavailableError("cannot open the display");
}

}  // namespace platform::linux_gtk
