#pragma once
// File steps of the game-file operations. Each operation walks the game folder it works in once
// (platform::WalkedFolder), so that every read, backup and replacement happens in the folder that
// was checked, and links that another user may have planted in a shared game folder are refused.
// Every failure is a FileOperationError whose message names the file, for the user to read.
#include <stdexcept>

#include "platform/files/walked_folder.h"

namespace host {

class FileOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a step on the game's files and hands back what it gives, its failures told as
// FileOperationError with the same message.
template <typename Step>
auto AsFileOperation(Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const platform::FileError& error) {
        throw FileOperationError(error.what());
    }
}

}  // namespace host
