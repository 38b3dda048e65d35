#pragma once
// Route files: "data/routes/" + name + ".vorlumroute" (relative to the working directory),
// holding the Base64 text of the UTF-8 JSON of a route.
#include <filesystem>
#include <memory>
#include <string_view>

#include "contract/route_model.h"

namespace engine {

inline constexpr std::string_view kRoutesFolder = "data/routes";
inline constexpr std::string_view kRouteFileExtension = ".vorlumroute";

// A name that names a file inside the routes folder: not empty, no "/", "\" or ":".
bool IsPlainFileName(std::string_view name);

// The route file of a name inside the given routes folder.
std::filesystem::path RouteFilePath(const std::filesystem::path& routesFolder, std::string_view name);

// The route a route file holds; nullptr when its JSON is null. Throws when the file cannot be
// read or is not Base64 of a route's JSON. A leading byte-order mark is skipped.
std::shared_ptr<contract::Route> ReadRouteFile(const std::filesystem::path& file);

}  // namespace engine
