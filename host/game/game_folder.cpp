/*
 * Opens a folder on first use, keeps it for later calls, and turns the errors of opening it into
 * FileOperationError.
 */
#include "host/game/game_folder.h"

#include "host/game/file_operations.h"

namespace host {

GameFolder::GameFolder(std::string path, std::filesystem::path file)
    : path_(std::move(path)), file_(std::move(file)) {}

const platform::WalkedFolder& GameFolder::Walked() const {
    if (!walked_) {
        try {
            // When Open throws, walked_ stays empty, so the next call tries again.
            walked_ = platform::WalkedFolder::Open(path_);
        } catch (const platform::PathNotFoundError&) {
            throw FileOperationError("Could not find file '" + file_.string() + "'.");
        } catch (const platform::FileError& error) {
            throw FileOperationError(error.what());
        }
    }
    return *walked_;
}

}  // namespace host
