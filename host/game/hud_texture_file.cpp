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
        // a later step fails. It takes the place of whatever is at the name, a link of the
        // player's too, in one step, so the file is there at every moment and what a link led
        // to is left as it was.
        platform::FileReplacement replacement(folder, kFileName,
                                              platform::NewFilePermissions::Default,
                                              platform::LinkAtName::Replace);
        replacement.Write(bytes);
        // The backup holds the bytes the first install replaced, read through a link at the
        // name as the game reads them.
        if (folder.KindOf(kBackupName) == platform::EntryKind::Missing) {
            folder.CopyFileWithoutReplacing(kFileName, kBackupName, kMaxFileBytes);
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
