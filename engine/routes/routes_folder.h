#pragma once
// The folder of the user's route files and the user's data folder it lies in. The folders from
// the data folder down are this user's own: missing ones are made open to this user only, and
// one that another user owns, or a link on the way that another user may have planted, is
// refused.
#include <filesystem>
#include <string_view>

#include "platform/files/walked_folder.h"

namespace engine {

class RoutesFolder {
public:
    // The user's routes folder in the local application-data folder (platform::RoutesFolder).
    static RoutesFolder OfUser(const std::filesystem::path& localApplicationData);

    // `path`, which lies in or below `dataFolder`.
    RoutesFolder(std::filesystem::path dataFolder, std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The folder, walked from the data folder (platform::WalkedFolder::OpenPrivate), made when
    // missing together with the folders on the way, for the steps of one operation on the
    // route files. Throws platform::PathError when one of them cannot be made or reached or
    // belongs to another user.
    platform::WalkedFolder Open() const;

    // The folder walked as Open walks it, for a step on the file `fileName` in it, but not made:
    // a missing folder is refused with platform::PathNotFoundError naming the file. Throws
    // platform::PathError as Open otherwise.
    platform::WalkedFolder OpenExistingFor(std::string_view fileName) const;

    // Creates the folder, and the folders on the way from the data folder, when missing. Throws
    // as Open.
    void Create() const;

private:
    std::filesystem::path dataFolder_;
    std::filesystem::path path_;
};

}  // namespace engine
