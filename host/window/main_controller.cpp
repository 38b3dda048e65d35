/*
 * Hands out the watcher's state, starting the watcher under a lock on first use.
 */
#include "host/window/main_controller.h"

namespace host {

MainController::MainController(shared::IProcessWatcher& watcher) : watcher_(watcher) {}

std::int32_t MainController::Activate() {
    {
        std::lock_guard lock(startLock_);
        if (!watcherStarted_) {
            // Set before the start, so that a start that throws is not repeated.
            watcherStarted_ = true;
            watcher_.StartWatcher();
        }
    }
    return static_cast<std::int32_t>(watcher_.State());
}

}  // namespace host
