#pragma once

#include <span>

#include "routing/network/coordinate.h"
#include "routing/network/router_db.h"
#include "routing/storage/guid.h"

namespace routing {

// The database that stores one leg of a route: the built-in car vehicle, one edge profile
// {highway=primary, oneway=yes}, vertex 0 at the path's first point, vertex 1 at its last, and one
// edge 0 -> 1 of distance 0 whose shape is the points in between. Throws RoutingError for a path
// of fewer than two points.
RouterDb BuildLegNetwork(std::span<const Coordinate> path);
RouterDb BuildLegNetwork(std::span<const Coordinate> path, const Guid& guid);

}  // namespace routing
