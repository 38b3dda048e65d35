#pragma once
// Port: the UI thread's main loop. The thread that makes the loop becomes the UI thread; every
// window, web view, tray icon and theme object is made and used on it.
#include <memory>
#include <stdexcept>

#include "platform/desktop/dispatcher.h"

namespace platform {

// The desktop cannot be reached (no display).
class UiUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IUiLoop {
public:
    virtual ~IUiLoop() = default;

    // Posts to this loop; it may outlive the loop (posts then go nowhere).
    virtual std::shared_ptr<IDispatcher> Dispatcher() = 0;

    // Runs queued work and the desktop's events until Quit is called.
    virtual void Run() = 0;

    // Makes Run return once the work that is running now has finished.
    virtual void Quit() = 0;
};

// Connects to the desktop; throws UiUnavailableError when there is none. Only one loop exists
// per process.
std::unique_ptr<IUiLoop> MakeUiLoop();

}  // namespace platform
