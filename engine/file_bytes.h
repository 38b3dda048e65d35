#pragma once
// A file's bytes, read at once or piece by piece.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Throws std::runtime_error when the file cannot be opened or read.
std::string ReadFileBytes(const std::filesystem::path& file);

// Hands the file's bytes to `piece` in order, a piece at a time; throws as ReadFileBytes.
void ReadFileInPieces(const std::filesystem::path& file, const std::function<void(std::string_view)>& piece);

}  // namespace engine
