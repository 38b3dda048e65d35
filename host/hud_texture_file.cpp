/*
 * Swaps a new texture file into the game's folder and can bring the earlier one back. Install
 * stages the new bytes, moves the current file to the backup name unless a backup is already
 * there, and then commits. Restore renames the backup over the file, which uses the backup up, so
 * the next Install makes a fresh one.
 */
#include "host/hud_texture_file.h"

#include <system_error>

#include "host/file_operations.h"
#include "platform/stored_files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

}  // namespace

HudTextureFile::HudTextureFile(std::string_view installFolder)
    : path_(std::string(installFolder) + "/bin/models/hud.txd"),
      backup_(std::string(installFolder) + "/bin/models/hud-backup.txd") {}

bool HudTextureFile::Exists() const {
    std::error_code error;
    // The error_code overload turns a failed lookup into false instead of an exception.
    return fs::is_regular_file(path_, error);
}

std::string HudTextureFile::Read() const {
    return ReadWholeFile(path_);
}

void HudTextureFile::Install(std::string_view bytes) const {
    // The new file is written whole before anything else changes; it is removed again when a
    // later step fails.
    platform::FileReplacement replacement(path_, platform::NewFilePermissions::Default);
    replacement.Write(bytes);
    std::error_code error;
    // Skipping the move here keeps a second install from replacing the original with bytes that an
    // earlier install wrote.
    if (!fs::exists(backup_, error)) MoveFileWithoutOverwrite(path_, backup_);
    replacement.Commit();
}

void HudTextureFile::Restore() const {
    std::error_code error;
    if (!fs::exists(backup_, error)) return;
    fs::rename(backup_, path_, error);
    if (error) {
        throw FileOperationError("Cannot restore '" + path_.string() + "' from '" +
                                 backup_.string() + "': " + error.message());
    }
}

}  // namespace host
