#pragma once
// The game's HUD texture file "/bin/models/hud.txd" below the install folder, and its one
// backup "hud-backup.txd", which always holds the file that the first install replaced.
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

class HudTextureFile {
public:
    // The file below `installFolder`, whose text is followed directly by the relative paths.
    explicit HudTextureFile(std::string_view installFolder);

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& BackupPath() const { return backup_; }

    bool Exists() const;
    // The file's bytes; throws when it cannot be read.
    std::string Read() const;

    // Puts `bytes` in place of the file. Without a backup the file moves to the backup name
    // first; an existing backup is left alone. The new file appears in one step, so the game
    // finds either the old file or the whole new one. Throws when the file to back up is
    // missing or a step fails; the new bytes are then not in place.
    void Install(std::string_view bytes) const;

    // Brings the backup back in place of the file in one step; does nothing without a backup.
    void Restore() const;

private:
    std::filesystem::path path_;
    std::filesystem::path backup_;
};

}  // namespace host
