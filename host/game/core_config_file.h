#pragma once
// The multiplayer client's configuration file "/MTA/config/coreconfig.xml" below the game's
// install folder, and the three display keys the companion needs in it:
//
//   /mainconfig/settings/aspect_ratio                  "0"
//   /mainconfig/settings/hud_match_aspect_ratio        "1"
//   /mainconfig/settings/multimon_fullscreen_minimize  "0"
//
// Before each edit the file is backed up: "coreconfig-backup.xml" holds the file as it was
// before the latest edit, and the backups before it are kept as "coreconfig-backup(n).xml",
// each taking the lowest free n. An edited file replaces the old one in one step, so the game
// never finds it half written.
//
// The folder "/MTA/config" is walked once per object, at its first step, and every later step
// of the object is taken in that same folder (platform::WalkedFolder). The file is read only as a
// regular file of at most kMaxFileBytes, without waiting on a FIFO or a device put in its place.
#include <cstddef>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "host/game/game_folder.h"
#include "platform/files/walked_folder.h"

namespace host {

class CoreConfigFile {
public:
    // The file below `installFolder`, whose text is taken as it stands and followed directly by
    // the relative paths.
    explicit CoreConfigFile(std::string_view installFolder);

    // The largest configuration file read; a real one holds a few kilobytes.
    static constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& NewestBackupPath() const { return newestBackup_; }
    std::filesystem::path NumberedBackupPath(int n) const;

    // Whether the three keys hold their texts exactly. Throws when the file cannot be read or is
    // not well-formed XML.
    bool HoldsRequiredSettings() const;

    // Moves the newest backup to the lowest free numbered name, then copies the file to the
    // newest backup. Throws when a step fails; steps already done stay done.
    void BackUp() const;

    // Sets the three keys (adding those missing at the end of "/mainconfig/settings") and saves
    // the file when all three could be set. False, with nothing saved, when the file has no
    // "/mainconfig/settings". Throws when the file cannot be read, parsed or written.
    bool ApplyRequiredSettings() const;

    // Gives the element "/mainconfig/settings/<name>" the text `text`, creating it at the end of
    // "/mainconfig/settings" when it is missing. False when there is no "/mainconfig/settings".
    static bool SetSettingsItem(pugi::xml_document& document, const std::string& name,
                                std::string_view text);

private:
    struct Loaded;
    Loaded Load() const;
    // The configuration folder, walked at the first step. Throws FileOperationError.
    const platform::WalkedFolder& Folder() const;

    std::string folder_;
    std::filesystem::path path_;
    std::filesystem::path newestBackup_;
    GameFolder walked_{folder_, path_};
};

}  // namespace host
