#pragma once
// Whole files as text, for tests that check what a component wrote or hand it a prepared file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The bytes of the file, or the empty text when it cannot be read.
std::string ReadFileText(const std::filesystem::path& file);

// Writes the bytes, creating the file's folder when it is missing.
void WriteFileText(const std::filesystem::path& file, std::string_view text);

// The names of everything directly in the folder, hidden names too, in sorted order.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder);

// The file's permission bits (0600, 0644, ...), not following a link.
unsigned FileMode(const std::filesystem::path& file);

}  // namespace test_support
