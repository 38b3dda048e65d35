#pragma once
// Port: where the game's Windows programs run. On Linux the game, its launcher and the overlay
// are Windows programs run by Wine in a prefix (a folder that holds one Windows installation);
// programs meet each other's named pipes and windows only inside the same prefix, so every
// Windows program we start for the game runs in the game's prefix, with its Wine loader
// (platform/processes/wine_environment.h).
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/processes/process_id.h"
#include "platform/processes/wine_environment.h"

namespace platform {

// No Wine can run a Windows program here (none was found, or the only prefix is one that
// another user could change); what() says why.
class WineMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IWineEnvironments {
public:
    virtual ~IWineEnvironments() = default;

    // Where to run a Windows program beside the game: the prefix and loader of the running game
    // process `game` (from its environment: WINEPREFIX, else .wine in its HOME; WINELOADER) when
    // it is given, can be read and runs as this program's user; otherwise the prefix where the
    // game install is registered, with the system's Wine. A loader that is not there is passed
    // over for the system's. The prefix is handed on as its path from the root without links.
    // Throws WineMissing when no loader can be found, or when another user could change or swap
    // the prefix, whichever was chosen: it belongs to another user (root too), a folder on its
    // path (or on the way of a link on it) belongs to another user than this one and root or
    // can be written by another account (a folder that only this user's private group may write
    // is theirs; a sticky folder is passed on to an entry of ours that is there already), or a
    // link on the way is another user's; a prefix not made yet is judged by the folders that
    // would hold it. Wine is never started in such a prefix.
    virtual WineEnvironment ForGame(std::optional<ProcessId> game) = 0;
};

// The game install's prefix as the game-install port reads it (WINEPREFIX, default ~/.wine),
// and "wine" found in PATH as the system's Wine.
std::unique_ptr<IWineEnvironments> MakeWineEnvironments();

// The given install prefix, and `systemWine` (a path, or a name looked up in PATH).
std::unique_ptr<IWineEnvironments> MakeWineEnvironments(std::filesystem::path installPrefix,
                                                        std::string systemWine = "wine");

}  // namespace platform
