#pragma once
// The window's and the tray's icons by the desktop's theme. Each pair of files is optional; only
// a complete pair is used. The relative paths are taken from the working folder unless In() puts
// them in a folder (the program's own).
#include <filesystem>
#include <optional>

#include "platform/desktop/system_theme.h"

namespace host {

struct ThemeIcons {
    std::filesystem::path WindowDark = "Assets/vorlum3dark.ico";
    std::filesystem::path WindowLight = "Assets/vorlum3light.ico";
    std::filesystem::path TrayDark = "Assets/vorlum3traydark.ico";
    std::filesystem::path TrayLight = "Assets/vorlum3traylight.ico";

    // The same files in `folder`.
    ThemeIcons In(const std::filesystem::path& folder) const;

    // The file of the theme when both files of the pair exist, else nothing.
    std::optional<std::filesystem::path> WindowIcon(platform::Theme theme) const;
    std::optional<std::filesystem::path> TrayIcon(platform::Theme theme) const;
};

}  // namespace host
