#pragma once
// Whole-file writes of the settings file.
#include <filesystem>
#include <string_view>

namespace shared {

// Replaces the file at `path` with `contents`. The text goes to a temporary file beside it first,
// which is then renamed over the old file, so a write that fails or is cut short never leaves a
// truncated settings file behind. Throws ConfigWriteError; the old file is then unchanged.
void ReplaceConfigFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace shared
