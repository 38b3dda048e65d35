#pragma once
// The route editor's road network: the router database of the whole map read from the roads
// file, a router over it and its "car" profile, always set together.
#include <filesystem>
#include <memory>

#include "platform/files/data_file.h"
#include "routing/network/router_db.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/router.h"

namespace engine {

struct Network {
    std::shared_ptr<const routing::RouterDb> RouterDb;
    std::shared_ptr<const routing::Router> Router;
    routing::Profile Profile;
};

// The roads file, "VORLIXAPP/LUMO/data/roads" under a local application-data folder. The system
// only ever reads it.
std::filesystem::path RoadsFileUnder(const std::filesystem::path& localApplicationData);

// A network over `db`. Throws routing::RoutingError when the database does not support "car".
Network MakeNetwork(routing::RouterDb db);

// Reads the router database of the roads file in the user's data folder into a network. Throws
// when the file's folder cannot be reached, the file cannot be opened or read, is not a router
// database, or does not support "car".
Network ReadNetwork(const platform::DataFile& roadsFile);

}  // namespace engine
