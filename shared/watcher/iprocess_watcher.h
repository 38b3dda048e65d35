#pragma once
// The game-process watcher as the host and the route worker use it.
#include "platform/desktop/input_devices.h"
#include "shared/watcher/process_state.h"

namespace shared {

class IProcessWatcher {
public:
    virtual ~IProcessWatcher() = default;

    // The first call starts watching; a game already running is reported before it returns.
    // Later calls do nothing. Failures of the event source are raised to the caller.
    virtual void StartWatcher() = 0;

    virtual ProcessState State() const = 0;
    // The game's main window, 0 when none.
    virtual platform::WindowId WindowHandle() const = 0;
};

}  // namespace shared
