/*
 * Packs the points of one leg into a small database of its own, adding the profile and both
 * vertices before the edge that refers to them.
 */
#include "routing/network/leg_network.h"

#include "routing/storage/errors.h"

namespace routing {

RouterDb BuildLegNetwork(std::span<const Coordinate> path) {
    return BuildLegNetwork(path, Guid::NewRandom());
}

RouterDb BuildLegNetwork(std::span<const Coordinate> path, const Guid& guid) {
    if (path.size() < 2) {
        throw RoutingError("A leg network needs at least two points.");
    }
    RouterDb db(RoutingNetwork::kDefaultMaxEdgeDistance);
    db.SetGuid(guid);
    db.AddSupportedVehicle(Vehicle::Car());
    const std::uint32_t profile =
        db.EdgeProfiles().Add({{"highway", "primary"}, {"oneway", "yes"}});
    db.Network().AddVertex(0, path.front().latitude, path.front().longitude);
    db.Network().AddVertex(1, path.back().latitude, path.back().longitude);
    EdgeData data;
    data.distance = 0;
    data.profile = static_cast<std::uint16_t>(profile);
    data.metaId = 0;
    // Two points leave an empty shape. The size check at the top also keeps size() - 2 from
    // wrapping around.
    db.Network().AddEdge(0, 1, data, path.subspan(1, path.size() - 2));
    return db;
}

}  // namespace routing
