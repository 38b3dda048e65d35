#pragma once
// File steps of the game-file operations. Moves and copies never overwrite: a target that
// exists already is an error. Every failure is a FileOperationError whose message names the
// file, for the user to read.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

class FileOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file; "Could not find file '<path>'." when it does not exist.
std::string ReadWholeFile(const std::filesystem::path& file);

// Renames `from` to `to` in one step.
void MoveFileWithoutOverwrite(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies `from` to `to`, which appears whole in one step with `from`'s permissions.
void CopyFileWithoutOverwrite(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `file` with `contents` in one step (platform::ReplaceFile), so the file is never seen
// half written. A file that may not be written is refused: "Access to the path '<file>' is
// denied.", and the file and its permissions stay as they are.
void ReplaceFileContents(const std::filesystem::path& file, std::string_view contents);

}  // namespace host
