#pragma once
// The checksum rule applied to a file on disk: HMAC-SHA256 of its bytes as lower-case hex,
// read piece by piece so that a large file is never held in memory at once.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/walked_folder.h"

namespace host {

// The checksum of the file `name` in `folder` (a link at that name followed only when it may
// be). Throws FileOperationError (naming the file) when the file cannot be read.
std::string FileHmacSha256Hex(std::span<const std::uint8_t> key,
                              const platform::WalkedFolder& folder, std::string_view name);

}  // namespace host
