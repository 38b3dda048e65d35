/*
 * Holds the two paths of the routes folder and walks from the data folder to it, either making
 * what is missing (Open) or refusing to (OpenExistingFor).
 */
#include "engine/routes/routes_folder.h"

#include "platform/files/data_file.h"
#include "platform/files/paths.h"

namespace engine {

RoutesFolder RoutesFolder::OfUser(const std::filesystem::path& localApplicationData) {
    return RoutesFolder(localApplicationData, platform::RoutesFolder(localApplicationData));
}

RoutesFolder::RoutesFolder(std::filesystem::path dataFolder, std::filesystem::path path)
    : dataFolder_(std::move(dataFolder)), path_(std::move(path)) {}

platform::WalkedFolder RoutesFolder::Open() const {
    return platform::WalkedFolder::OpenPrivate(dataFolder_, path_);
}

platform::WalkedFolder RoutesFolder::OpenExistingFor(std::string_view fileName) const {
    return platform::DataFile{dataFolder_, path_ / fileName}.OpenFolder(
        platform::WalkedFolder::Missing::Refuse);
}

void RoutesFolder::Create() const {
    // The walk itself makes the folders, so the WalkedFolder it returns can be dropped.
    Open();
}

}  // namespace engine
