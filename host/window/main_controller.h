#pragma once
// Starts the game-process watcher when the page first asks for the game's state, and answers
// that state.
#include <cstdint>
#include <mutex>

#include "host/window/imain_controller.h"
#include "shared/watcher/iprocess_watcher.h"

namespace host {

class MainController final : public IMainController {
public:
    explicit MainController(shared::IProcessWatcher& watcher);

    // The first call starts the watcher, exactly once: a call that comes while the first is
    // still starting it waits for that start, so that it answers the state the start found.
    // When the start fails, the failure reaches the first caller and the watcher is not tried
    // again; later calls answer its current state.
    std::int32_t Activate() override;

private:
    shared::IProcessWatcher& watcher_;
    std::mutex startLock_;
    bool watcherStarted_ = false;
};

}  // namespace host
