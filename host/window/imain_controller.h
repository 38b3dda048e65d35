#pragma once
// Starts the game-process watcher when the page first asks for the game's state.
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace host {

class IMainController {
public:
    virtual ~IMainController() = default;

    // Starts the watcher on the first call (a game already running is found before it
    // returns); every call answers the numeric value of the watcher's current ProcessState.
    virtual std::int32_t Activate() = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IMainController>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IMainController";
}

}  // namespace host
