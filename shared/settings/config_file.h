#pragma once
// Whole-file reads and writes of the settings file in the user's data folder.
#include <cstddef>
#include <string_view>

#include "platform/files/data_file.h"

namespace shared {

// The settings file is read only up to this size; settings take a few kilobytes.
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024 * 1024;

// Replaces `file` with `contents` in one step (platform::WalkedFolder::ReplaceFile in the file's
// folder, walked from the data folder's root): a write that fails or is cut short never leaves a
// truncated settings file behind. A new file is readable by this user only. Throws
// ConfigWriteError when the file cannot be written or its folder cannot be reached (a link that
// another user may have planted on the way); the old file is then unchanged.
void ReplaceConfigFile(const platform::DataFile& file, std::string_view contents);

}  // namespace shared
