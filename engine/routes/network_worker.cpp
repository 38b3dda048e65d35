/*
 * Turns one road's serialised bytes into a router database, a router sharing that database and its
 * car profile, labelled with the road's key.
 */
#include "engine/routes/network_worker.h"

#include <stdexcept>

namespace engine {

NetworkWorker ReadNetworkWorker(const contract::Road& road) {
    if (!road.Data) throw std::invalid_argument("the road carries no network");
    auto db = std::make_shared<const routing::RouterDb>(routing::RouterDb::Deserialize(*road.Data));
    auto router = std::make_shared<const routing::Router>(db);
    routing::Profile profile = db->GetSupportedProfile("car");
    return NetworkWorker{road.Key, db, router, profile};
}

}  // namespace engine
