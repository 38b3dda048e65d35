#pragma once
// One leg's road network as route activation reads it from a road of the route file: the
// router database, a router over it and its "car" profile.
#include <memory>
#include <optional>
#include <string>

#include "contract/records/route_model.h"
#include "routing/network/router_db.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/router.h"

namespace engine {

struct NetworkWorker {
    std::optional<std::string> Key;
    std::shared_ptr<const routing::RouterDb> RouterDb;
    std::shared_ptr<const routing::Router> Router;
    routing::Profile Profile;
};

// Reads the road's serialised network. Throws when the bytes are not a router database or the
// database does not support the "car" profile.
NetworkWorker ReadNetworkWorker(const contract::Road& road);

}  // namespace engine
