#pragma once
// Port: a file of the user's own data folder (paths.h: the settings, the routes, the map
// features, the road network, the log, the downloads), named by the root of that folder and the
// file's path in or below it. Every step on the file walks its folder from the root
// (WalkedFolder::OpenPrivate), so a link that another user planted on the way is never followed
// and a folder of another user's is refused, whoever may write the folders above.
#include <filesystem>
#include <string>

#include "platform/files/walked_folder.h"

namespace platform {

struct DataFile {
    // The local application-data folder the file lies in or below.
    std::filesystem::path Root;
    // The file's path.
    std::filesystem::path Path;

    // The file's folder, walked from Root: each folder from Root down must be a folder of this
    // user's own; a missing one is made (open to this user only) or refused, as `missing` says.
    // Throws PathError, or PathNotFoundError naming the file when a folder is missing and
    // refused.
    WalkedFolder OpenFolder(WalkedFolder::Missing missing) const {
        try {
            return WalkedFolder::OpenPrivate(Root, Path.parent_path(), missing);
        } catch (const PathNotFoundError&) {
            throw PathNotFoundError(Path);
        }
    }

    // The file's name in its folder.
    std::string Name() const { return Path.filename().string(); }
};

}  // namespace platform
