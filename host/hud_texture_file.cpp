#include "host/hud_texture_file.h"

#include <system_error>

#include "host/file_operations.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The name under which a new file is prepared beside `file`.
fs::path DraftOf(const fs::path& file) {
    fs::path draft = file;
    draft += ".download";
    return draft;
}

}  // namespace

HudTextureFile::HudTextureFile(std::string_view installFolder)
    : path_(std::string(installFolder) + "/bin/models/hud.txd"),
      backup_(std::string(installFolder) + "/bin/models/hud-backup.txd") {}

bool HudTextureFile::Exists() const {
    std::error_code error;
    return fs::is_regular_file(path_, error);
}

std::string HudTextureFile::Read() const {
    return ReadWholeFile(path_);
}

void HudTextureFile::Install(std::string_view bytes) const {
    const fs::path draft = DraftOf(path_);
    ReplaceFileContents(draft, bytes);
    try {
        std::error_code error;
        if (!fs::exists(backup_, error)) MoveFileWithoutOverwrite(path_, backup_);
        std::error_code renameError;
        fs::rename(draft, path_, renameError);
        if (renameError) {
            throw FileOperationError("Cannot replace '" + path_.string() +
                                     "': " + renameError.message());
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(draft, ignored);
        throw;
    }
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
