#include "platform/wine/game_install.h"

#include "platform/linux/wine/wine_paths.h"
#include "platform/linux/wine/wine_registry.h"

namespace platform {
namespace {

using linux_detail::MapWindowsPath;
using linux_detail::ReadWineRegistryText;
using linux_detail::WinePathError;
using linux_detail::WineRegistryError;

// The installer's registration under HKEY_LOCAL_MACHINE, which Wine keeps in system.reg.
constexpr std::string_view kInstallKey = R"(SOFTWARE\WOW6432Node\Multi Theft Auto: Tarrow All\1.6)";
constexpr std::string_view kInstallValue = "Last Run Location";

class WineGameInstall final : public IGameInstall {
public:
    WineGameInstall(std::optional<std::filesystem::path> prefix, GameInstallProblem reportProblem)
        : prefix_(std::move(prefix)), reportProblem_(std::move(reportProblem)) {}

    std::optional<std::string> InstallFolder() override {
        auto prefix = prefix_ ? prefix_ : linux_detail::OwnWinePrefix();
        if (!prefix) return std::nullopt;
        auto file = *prefix / "system.reg";

        std::optional<std::string> windowsFolder;
        try {
            windowsFolder = ReadWineRegistryText(file, kInstallKey, kInstallValue);
        } catch (const WineRegistryError& error) {
            Report("The game's install folder cannot be read from " + file.string() + ": " +
                   error.what());
            return std::nullopt;
        }
        if (!windowsFolder) return std::nullopt;

        try {
            return MapWindowsPath(*prefix, *windowsFolder).string();
        } catch (const WinePathError& error) {
            Report("The game's install folder \"" + *windowsFolder + "\" has no local path: " +
                   error.what());
            return std::nullopt;
        }
    }

private:
    void Report(const std::string& problem) {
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
