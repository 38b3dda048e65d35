#pragma once
// Starts the game-process watcher when the page first asks for the game's state.
#include <cstdint>

namespace host {

class IMainController {
public:
    virtual ~IMainController() = default;

    // Starts the watcher on the first call (a game already running is found before it
    // returns); every call answers the numeric value of the watcher's current ProcessState.
    virtual std::int32_t Activate() = 0;
};

}  // namespace host
