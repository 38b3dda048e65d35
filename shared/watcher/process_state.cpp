/*
 * Gives each named process state its fixed text and falls back to the decimal number, such as "7",
 * for a value outside the enumeration.
 */
#include "shared/watcher/process_state.h"

namespace shared {

std::string ProcessStateName(ProcessState state) {
    switch (state) {
        case ProcessState::UnExists:
            return "UnExists";
        case ProcessState::AlreadyRunning:
            return "AlreadyRunning";
        case ProcessState::Launching:
            return "Launching";
        case ProcessState::Running:
            return "Running";
    }
    return std::to_string(static_cast<std::int32_t>(state));
}

}  // namespace shared
