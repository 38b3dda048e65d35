#pragma once
// Where our own Windows programs are: the small helpers cross-built with mingw-w64 that run
// under Wine inside the game's prefix.
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::linux_detail {

// The program `fileName` in the folder "windows" beside our executable, or else in the build's
// folder of Windows programs; nothing when neither holds it.
std::optional<std::filesystem::path> WindowsProgramPath(std::string_view fileName);

}  // namespace platform::linux_detail
