/*
 * Keeps the routes folder's path with the data folder above it, names route files in it and
 * creates it; only Create touches the disk, so FileOf may name a file that does not exist.
 */
#include "engine/routes_folder.h"

#include "engine/route_file.h"
#include "platform/paths.h"

namespace engine {

RoutesFolder RoutesFolder::OfUser(const std::filesystem::path& localApplicationData) {
    return RoutesFolder(localApplicationData, platform::RoutesFolder(localApplicationData));
}

RoutesFolder::RoutesFolder(std::filesystem::path dataFolder, std::filesystem::path path)
    : dataFolder_(std::move(dataFolder)), path_(std::move(path)) {}

std::filesystem::path RoutesFolder::FileOf(std::string_view name) const {
    return RouteFilePath(path_, name);
}

void RoutesFolder::Create() const {
    platform::CreatePrivateFolders(dataFolder_, path_);
}

}  // namespace engine
