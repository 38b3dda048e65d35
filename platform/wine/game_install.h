#pragma once
// Port: the game's install folder as its installer registered it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class IGameInstall {
public:
    virtual ~IGameInstall() = default;

    // The install folder as a local path without a trailing separator, read afresh at each call;
    // nothing when no folder is registered or the registration cannot be read. Nothing is read
    // from a prefix that another user could change (as Wine is never started in one, see
    // wine_environment.h); the registry file is read only as a regular file of a size that fits
    // it, without waiting on a FIFO, and the prefix's drive links are followed as the path walk
    // follows links.
    virtual std::optional<std::string> InstallFolder() = 0;
};

// Receives a sentence for the log when the registration exists but cannot be used (a prefix that
// another user could change, a damaged or unreadable registry file, a value that is not text, a
// drive the prefix does not map).
using GameInstallProblem = std::function<void(const std::string&)>;

// Reads the registration of the Wine prefix named by WINEPREFIX (default ~/.wine), looked up
// again at each call.
std::unique_ptr<IGameInstall> MakeGameInstall(GameInstallProblem reportProblem = {});

// Reads the registration of the given Wine prefix.
std::unique_ptr<IGameInstall> MakeGameInstall(std::filesystem::path winePrefix,
                                              GameInstallProblem reportProblem = {});

}  // namespace platform
