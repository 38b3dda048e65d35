#pragma once
// Follows a text file that another program keeps writing (the game's log) from the end it has
// when watching begins, and raises Triggered once, the first time a new line contains the
// trigger text, compared ignoring the case of ASCII letters. It polls: every 500 ms until the
// file exists, then every 50 ms whenever it has read to the end. The file stays open while it
// is followed, so the writer may keep writing, rename or delete it meanwhile.
//
// The game's folder may be shared with other users, so the file is reached as a
// platform::WalkedFolder (a link another user may have planted is not followed), must be a
// regular file (a FIFO never holds the watch), and a line is kept only up to 1 MiB: the rest of
// a longer one is skipped and the watch goes on with the next line. Any such refusal ends the
// watch quietly, as a file that cannot be read does.
#include <atomic>
#include <memory>
#include <string>

#include "host/base/background_task.h"
#include "host/base/event.h"

namespace host {

class OverlayHook {
public:
    // Starts watching `logPath` for `triggerText` at once, in the background.
    OverlayHook(std::string logPath, std::string triggerText);
    // Disposes the watcher.
    ~OverlayHook();
    OverlayHook(const OverlayHook&) = delete;
    OverlayHook& operator=(const OverlayHook&) = delete;

    // Raised at most once, on the watcher's own thread, with no arguments. Attach right after
    // construction. After it, the file is closed and nothing more is read.
    Event<>& Triggered();

    // Stops watching. From a Triggered handler it returns at once; from any other thread it
    // waits until the watching has ended, at most 1000 ms. A second call does nothing.
    void Dispose();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    BackgroundTask watchTask_;
    std::atomic<bool> disposed_{false};
};

}  // namespace host
