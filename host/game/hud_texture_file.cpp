#include "host/game/hud_texture_file.h"

#include "host/game/file_operations.h"
#include "platform/files/stored_files.h"

namespace host {
namespace {

constexpr std::string_view kHudFolder = "/bin/models";
constexpr std::string_view kFileName = "hud.txd";
constexpr std::string_view kBackupName = "hud-backup.txd";

}  // namespace

HudTextureFile::HudTextureFile(std::string_view installFolder)
    : folder_(std::string(installFolder) + std::string(kHudFolder)),
      path_(folder_ + "/" + std::string(kFileName)),
      backup_(folder_ + "/" + std::string(kBackupName)) {}

const platform::WalkedFolder& HudTextureFile::Folder() const {
    return walked_.Walked();
}

bool HudTextureFile::Exists() const {
    try {
        const platform::EntryKind kind = Folder().KindOf(kFileName);
        return kind == platform::EntryKind::RegularFile || kind == platform::EntryKind::Link;
    } catch (const FileOperationError&) {
        return false;
    }
}

std::string HudTextureFile::Read() const {
    return AsFileOperation([&] { return Folder().ReadFile(kFileName, kMaxFileBytes); });
}

void HudTextureFile::Install(std::string_view bytes) const {
    const platform::WalkedFolder& folder = Folder();
    AsFileOperation([&] {
        // The new file is written whole before anything else changes; it is removed again when
        // a later step fails.
        platform::FileReplacement replacement(folder, kFileName,
                                              platform::NewFilePermissions::Default);
        replacement.Write(bytes);
        if (folder.KindOf(kBackupName) == platform::EntryKind::Missing) {
            folder.MoveFileWithoutReplacing(kFileName, kBackupName);
        }
        replacement.Commit();
    });
}

void HudTextureFile::Restore() const {
    const platform::WalkedFolder& folder = Folder();
    AsFileOperation([&] {
        if (folder.KindOf(kBackupName) == platform::EntryKind::Missing) return;
        folder.MoveFileReplacing(kBackupName, kFileName);
    });
}

}  // namespace host
