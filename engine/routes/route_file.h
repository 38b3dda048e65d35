#pragma once
// Route files: name + ".vorlumroute" in the routes folder (RoutesFolder), one line of Base64 text
// of the UTF-8 compact JSON of a route. Each leg's road network inside the JSON is itself Base64
// text (a road's data).
#include <memory>
#include <string>
#include <string_view>

#include "contract/records/route_model.h"
#include "platform/files/walked_folder.h"

namespace engine {

inline constexpr std::string_view kRouteFileExtension = ".vorlumroute";

// A name that names a file directly inside the routes folder: not empty, and without "/", "\",
// ":" or a NUL character (which would cut the path short).
bool IsPlainFileName(std::string_view name);

// The name of the route file of a route's name: the name and kRouteFileExtension.
std::string RouteFileName(std::string_view name);

// The text a route file holds for `route`.
std::string RouteFileText(const contract::Route& route);

// The route a route file's text holds; nullptr when its JSON is null. Throws when the text is not
// Base64 (white space aside) of a route's JSON. A leading byte-order mark is skipped.
std::shared_ptr<contract::Route> ParseRouteFileText(std::string_view text);

// The route the route file `fileName` in `folder` holds (ParseRouteFileText). Throws also when
// the file cannot be read.
std::shared_ptr<contract::Route> ReadRouteFile(const platform::WalkedFolder& folder,
                                               std::string_view fileName);

// Creates or replaces the file `fileName` in `folder` with `text` (UTF-8, no byte-order mark) in
// one step (platform::WalkedFolder::ReplaceFile), so a write cut short never leaves half a route,
// and two saves of one route at once both succeed, the later one winning. A new file is readable
// by this user only. Throws platform::FileError when the file cannot be written; the old file is
// then unchanged.
void ReplaceRouteFile(const platform::WalkedFolder& folder, std::string_view fileName,
                      std::string_view text);

// Writes `route` to the file `fileName` in `folder` (RouteFileText, ReplaceRouteFile).
void WriteRouteFile(const platform::WalkedFolder& folder, std::string_view fileName,
                    const contract::Route& route);

}  // namespace engine
