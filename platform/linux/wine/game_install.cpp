/*
 * Finds the game's install folder by reading the installer's value from a Wine prefix's system.reg
 * and mapping the Windows path found there to a local one. InstallFolder goes through steps that
 * may each end it: choose the prefix, check it, read the registry file, look up the value, map it.
 * What is simply not there gives nothing in silence, while a failure is told to the callback and
 * also gives nothing. The two factory functions differ only in whether the prefix is fixed or
 * looked up at every call.
 */
#include "platform/wine/game_install.h"

#include <sstream>

#include "platform/files/walked_folder.h"
#include "platform/linux/wine/trusted_wine_prefix.h"
#include "platform/linux/wine/wine_paths.h"
#include "platform/linux/wine/wine_registry.h"
#include "platform/wine/wine_environment.h"

namespace platform {
namespace {

using linux_detail::MapWindowsPath;
using linux_detail::ReadWineRegistryText;
using linux_detail::WinePathError;
using linux_detail::WineRegistryError;

// The installer's registration under HKEY_LOCAL_MACHINE, which Wine keeps in system.reg.
constexpr std::string_view kInstallKey = R"(SOFTWARE\WOW6432Node\Multi Theft Auto: Tarrow All\1.6)";
constexpr std::string_view kInstallValue = "Last Run Location";
constexpr std::string_view kRegistryFile = "system.reg";
// Far more than a prefix's machine registry holds (a few megabytes with many programs installed).
constexpr std::size_t kMaxRegistryBytes = std::size_t{64} << 20;

class WineGameInstall final : public IGameInstall {
public:
    WineGameInstall(std::optional<std::filesystem::path> prefix, GameInstallProblem reportProblem)
        : prefix_(std::move(prefix)), reportProblem_(std::move(reportProblem)) {}

    std::optional<std::string> InstallFolder() override {
        auto named = prefix_ ? prefix_ : linux_detail::OwnWinePrefix();
        if (!named) return std::nullopt;
        // Gives back nullopt so that a catch can report and leave in one statement; the message
        // names the prefix as it was given, not its checked path.
        const auto cannotRead = [&](const std::string& why) {
            Report("The game's install folder cannot be read from " +
                   (*named / kRegistryFile).string() + ": " + why);
            return std::nullopt;
        };

        // Nothing is read from a prefix that another user could change.
        std::filesystem::path prefix;
        try {
            // From here on the file is read and the folder mapped through this checked path, never
            // through *named, so both steps use the prefix that was judged.
            prefix = linux_detail::TrustedWinePrefix(*named);
        } catch (const WineMissing& untrusted) {
            return cannotRead(untrusted.what());
        }
        std::string registry;
        try {
            registry = WalkedFolder::Open(prefix).ReadFile(kRegistryFile, kMaxRegistryBytes);
        } catch (const FileNotFoundError&) {
            // No registry file, like no prefix folder below, means that nothing was installed
            // there, which is no problem to report.
            return std::nullopt;
        } catch (const PathNotFoundError&) {
            return std::nullopt;
        } catch (const FileError& error) {
            return cannotRead(error.what());
        }

        std::optional<std::string> windowsFolder;
        try {
            std::istringstream text(registry);
            windowsFolder = ReadWineRegistryText(text, kInstallKey, kInstallValue);
        } catch (const WineRegistryError& error) {
            return cannotRead(error.what());
        }
        // The registry could be read but lacks the value, so this too counts as not installed.
        if (!windowsFolder) return std::nullopt;

        try {
            return MapWindowsPath(prefix, *windowsFolder).string();
        } catch (const WinePathError& error) {
            Report("The game's install folder \"" + *windowsFolder +
                   "\" has no local path: " + error.what());
            return std::nullopt;
        }
    }

private:
    void Report(const std::string& problem) {
        // The callback may be empty; the problem is then dropped.
        if (reportProblem_) reportProblem_(problem);
    }

    std::optional<std::filesystem::path> prefix_;
    GameInstallProblem reportProblem_;
};

}  // namespace

std::unique_ptr<IGameInstall> MakeGameInstall(GameInstallProblem reportProblem) {
    return std::make_unique<WineGameInstall>(std::nullopt, std::move(reportProblem));
}

std::unique_ptr<IGameInstall> MakeGameInstall(std::filesystem::path winePrefix,
                                              GameInstallProblem reportProblem) {
    return std::make_unique<WineGameInstall>(std::move(winePrefix), std::move(reportProblem));
}

}  // namespace platform
