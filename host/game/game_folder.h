#pragma once
// A folder of the game's install (such as "/MTA/config"), walked at its first use and kept for
// the object's life (platform::WalkedFolder), so that every later step on its files happens in
// the folder that was checked.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/walked_folder.h"

namespace host {

class GameFolder {
public:
    // The folder `path`, which holds the file `file` that its operations are about.
    GameFolder(std::string path, std::filesystem::path file);

    // The walked folder. Throws FileOperationError: "Could not find file '<file>'." when the
    // folder is missing (without its folder the file is as missing as without its name), the
    // walk's own message otherwise (a link another user may have planted is refused as access
    // denied).
    const platform::WalkedFolder& Walked() const;

private:
    std::string path_;
    std::filesystem::path file_;
    mutable std::optional<platform::WalkedFolder> walked_;
};

}  // namespace host
