#pragma once
// The list of the user's routes: the names of the route files in the routes folder, numbered
// names first by their leading number, then by name ignoring case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/routes/routes_folder.h"

namespace engine {

// Creates the routes folder when it is missing, rewrites its legacy route files, and answers
// the names of its route files in listing order, all in the one folder walked to
// (RoutesFolder::Open). Throws when the folder cannot be created or
// listed or a legacy file cannot be rewritten; files rewritten by then stay rewritten.
std::vector<std::string> ListRoutes(const RoutesFolder& routesFolder);

// Rewrites each file without extension in the walked routes folder (an older route file holding
// the route's plain JSON) into the route file of the same name, holding the Base64 text of its
// text, and deletes it. A legacy file whose route file already exists is left alone.
void RewriteLegacyRouteFiles(const platform::WalkedFolder& routesFolder);

// A file name's extension as the route folder sees it: from its last "." on, or empty when it
// has no "." or ends in one. ".hidden" has the extension ".hidden".
std::string_view FileExtension(std::string_view fileName);

// The first key of the listing order: the name's leading number (its leading decimal digits,
// of any script, read as a number), or 2147483647 when the name does not begin with a digit or
// the number does not fit in a signed 32-bit integer.
std::int32_t RouteOrderNumber(std::string_view name);

// Sorts names, stably, by their leading number, then by the names compared code unit by code
// unit in UTF-16 after each unit is taken in its upper-case form (a name that is the beginning
// of another comes first).
void SortRouteNames(std::vector<std::string>& names);

}  // namespace engine
