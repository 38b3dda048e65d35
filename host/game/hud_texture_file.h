#pragma once
// The game's HUD texture file "/bin/models/hud.txd" below the install folder, and its one
// backup "hud-backup.txd", which always holds the file that the first install replaced.
//
// The folder "/bin/models" is walked once per object, at its first step, and every later step
// of the object is taken in that same folder (platform::WalkedFolder). The file is read only as a
// regular file of at most kMaxFileBytes, without waiting on a FIFO or a device put in its place.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/game/game_folder.h"
#include "platform/files/walked_folder.h"

namespace host {

class HudTextureFile {
public:
    // The file below `installFolder`, whose text is followed directly by the relative paths.
    explicit HudTextureFile(std::string_view installFolder);

    // The largest HUD file read; a real one holds a few megabytes at most.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& BackupPath() const { return backup_; }

    // Whether something that may be the file is there (a file, or a link to be followed when
    // it is read); false also when its folder cannot be reached.
    bool Exists() const;
    // The file's bytes; throws FileOperationError when it cannot be read.
    std::string Read() const;

    // Puts `bytes` in place of the file. Without a backup the file's bytes are copied to the
    // backup name first (through a link at the file's name, whose target is never written); an
    // existing backup is left alone. The new file takes the place of what is at the name (a link
    // too) in one step, so the game finds either the old file or the whole new one at every
    // moment. Throws when the file to back up is missing or a step fails; the new bytes are then
    // not in place.
    void Install(std::string_view bytes) const;

    // Brings the backup back in place of the file in one step; does nothing without a backup.
    void Restore() const;

private:
    // The HUD folder, walked at the first step. Throws FileOperationError.
    const platform::WalkedFolder& Folder() const;

    std::string folder_;
    std::filesystem::path path_;
    std::filesystem::path backup_;
    GameFolder walked_{folder_, path_};
};

}  // namespace host
