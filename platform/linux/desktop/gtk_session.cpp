#include "platform/linux/desktop/gtk_session.h"

#include <gtk/gtk.h>

#include <mutex>

#include "platform/desktop/ui_loop.h"

namespace platform::linux_gtk {

void StartGtk() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = gtk_init_check(nullptr, nullptr); });
    if (!started) throw UiUnavailableError("cannot open the display");
}

}  // namespace platform::linux_gtk
