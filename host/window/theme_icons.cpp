/*
 * Picks icon files by theme, treating each dark and light pair as a unit so that a theme change
 * never meets a missing half.
 */
#include "host/window/theme_icons.h"

#include <system_error>

namespace host {
namespace {

std::optional<std::filesystem::path> PairMember(const std::filesystem::path& dark,
                                                const std::filesystem::path& light,
                                                platform::Theme theme) {
    // With an error code, exists does not throw on a file system error but returns false, so an
    // unreadable path counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(dark, error) || !std::filesystem::exists(light, error)) {
        return std::nullopt;
    }
    return theme == platform::Theme::Dark ? dark : light;
}

}  // namespace

// A member that already holds an absolute path is kept unchanged, because the path operator / then
// discards the folder.
ThemeIcons ThemeIcons::In(const std::filesystem::path& folder) const {
    return {folder / WindowDark, folder / WindowLight, folder / TrayDark, folder / TrayLight};
}

std::optional<std::filesystem::path> ThemeIcons::WindowIcon(platform::Theme theme) const {
    return PairMember(WindowDark, WindowLight, theme);
}

std::optional<std::filesystem::path> ThemeIcons::TrayIcon(platform::Theme theme) const {
    return PairMember(TrayDark, TrayLight, theme);
}

}  // namespace host
