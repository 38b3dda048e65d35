#pragma once
// The folder of the user's route files and the user's data folder it lies in. The folders from
// the data folder down are this user's own: missing ones are made open to this user only, and
// one that another user owns is refused.
#include <filesystem>
#include <string_view>

namespace engine {

class RoutesFolder {
public:
    // The user's routes folder in the local application-data folder (platform::RoutesFolder).
    static RoutesFolder OfUser(const std::filesystem::path& localApplicationData);

    // `path`, which lies in or below `dataFolder`.
    RoutesFolder(std::filesystem::path dataFolder, std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The route file of a name in this folder.
    std::filesystem::path FileOf(std::string_view name) const;

    // Creates the folder, and the folders on the way from the data folder, when missing. Throws
    // platform::PathError when one of them cannot be made or belongs to another user.
    void Create() const;

private:
    std::filesystem::path dataFolder_;
    std::filesystem::path path_;
};

}  // namespace engine
