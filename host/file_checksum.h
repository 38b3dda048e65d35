#pragma once
// The checksum rule applied to a file on disk: HMAC-SHA256 of its bytes as lower-case hex,
// read piece by piece so that a large file is never held in memory at once.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace host {

// Throws FileOperationError (naming the file) when the file cannot be read.
std::string FileHmacSha256Hex(std::span<const std::uint8_t> key, const std::filesystem::path& file);

}  // namespace host
