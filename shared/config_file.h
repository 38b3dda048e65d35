#pragma once
// Whole-file writes of the settings file.
#include <filesystem>
#include <string_view>

namespace shared {

// Replaces the file at `path` with `contents` in one step (platform::ReplaceFile): a write that
// fails or is cut short never leaves a truncated settings file behind. A new file is readable by
// this user only. Throws ConfigWriteError; the old file is then unchanged.
void ReplaceConfigFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace shared
