#pragma once
// Where our own Windows programs are: the small helpers cross-built with mingw-w64 that run
// under Wine inside the game's prefix.
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::linux_detail {

// The program `fileName` beside our executable (where the build places them), or else in the
// build's folder of Windows programs (for the tests' executables); nothing when neither holds it.
std::optional<std::filesystem::path> WindowsProgramPath(std::string_view fileName);

}  // namespace platform::linux_detail
