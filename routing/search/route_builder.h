#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "routing/network/routing_network.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/route.h"
#include "routing/search/router_point.h"

namespace routing {

// Turns a path of vertices (kNoVertex where the path starts or ends inside an edge) into a route:
// the shape from the source's snapped point through every vertex and shape point to the target's,
// with distance and time per edge. Throws RoutingError("Failed to build route: ...") when the path
// does not fit the points.
Route BuildRoute(const RoutingNetwork& network, std::span<const FactorAndSpeed> factors,
                 const std::string& profile, const RouterPoint& source, const RouterPoint& target,
                 const std::vector<std::uint32_t>& path);

}  // namespace routing
