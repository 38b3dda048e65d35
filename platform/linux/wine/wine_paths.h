#pragma once
// Where Wine keeps a prefix, and how a Windows path of a program in that prefix is found on disk.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/linux/processes/wine_variables.h"

namespace platform::linux_detail {

// A Windows path that the prefix cannot map to a local path.
class WinePathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The prefix Wine would use with these environment values: WINEPREFIX, else HOME/.wine;
// nothing when neither is set.
std::optional<std::filesystem::path> WinePrefixFor(std::optional<std::string> winePrefix,
                                                   std::optional<std::string> home);

// The prefix of this process's own environment.
std::optional<std::filesystem::path> OwnWinePrefix();

// True for "C:\..." (or with forward slashes), also behind a "\\?\" or "\??\" marker.
bool IsWindowsDrivePath(std::string_view path);

// Maps "C:\Program Files\Game" through the prefix's drive links (dosdevices/c:) to the local
// path, the links followed as the path walk follows them (path_walk.h: not one that another user
// may have planted). Each folder name is matched without regard to case, as Windows would.
// Throws WinePathError when the path has no drive letter or the prefix does not map that drive.
std::filesystem::path MapWindowsPath(const std::filesystem::path& prefix,
                                     std::string_view windowsPath);

}  // namespace platform::linux_detail
