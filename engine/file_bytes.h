#pragma once
// A whole file's bytes, read at once.
#include <filesystem>
#include <string>

namespace engine {

// Throws std::runtime_error when the file cannot be opened or read.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace engine
