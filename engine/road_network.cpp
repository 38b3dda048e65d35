/*
 * Loads a roads file into a routing database and bundles it with a router and the "car" profile.
 * The database becomes one shared, constant object, used by both the bundle and its router.
 */
#include "engine/road_network.h"

#include <fstream>
#include <stdexcept>

namespace engine {

std::filesystem::path RoadsFileUnder(const std::filesystem::path& localApplicationData) {
    return localApplicationData / "VORLIXAPP" / "LUMO" / "data" / "roads";
}

Network MakeNetwork(routing::RouterDb db) {
    auto shared = std::make_shared<const routing::RouterDb>(std::move(db));
    // Read from the shared object, because db has already been moved from.
    routing::Profile car = shared->GetSupportedProfile("car");
    return Network{shared, std::make_shared<const routing::Router>(shared), std::move(car)};
}

Network ReadNetwork(const std::filesystem::path& roadsFile) {
    std::ifstream in(roadsFile, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open the roads file " + roadsFile.string());
    return MakeNetwork(routing::RouterDb::Deserialize(in));
}

}  // namespace engine
