#pragma once
// Whether the game runs, as the process watcher sees it. The names reach the web page as text.
#include <cstdint>
#include <string>

namespace shared {

enum class ProcessState : std::int32_t {
    UnExists = 0,        // no game process is tracked (the start state)
    AlreadyRunning = 1,  // a game with its main window was running when the watcher started
    Launching = 2,       // a game process started and has no main window yet
    Running = 3,         // a game process started by the launcher now has its main window
};

// "UnExists", "AlreadyRunning", "Launching" or "Running"; the number as text for other values.
std::string ProcessStateName(ProcessState state);

}  // namespace shared
