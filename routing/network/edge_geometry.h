#pragma once

#include <cstdint>
#include <vector>

#include "routing/network/coordinate.h"
#include "routing/network/routing_network.h"

// Geometry along one edge of the network, measured from its stored vertex A.
namespace routing::edge_geometry {

// Vertex A, the shape points and vertex B (or the reverse for an edge seen from B).
std::vector<Coordinate> Polyline(const RoutingNetwork& network, const EdgeView& edge);

// Float sum of the segment lengths from A to B.
float Length(const RoutingNetwork& network, std::uint32_t edgeId);

// The point at `offset` (0 = A, 65535 = B) along the edge.
Coordinate LocationAt(const RoutingNetwork& network, std::uint32_t edgeId, std::uint16_t offset);

// The nearest projection of a point onto the edge's segments.
struct Projection {
    bool projected = false;  // false when no segment took a projection
    Coordinate point;
    float distanceFromStart = 0;  // along the edge from A
    float distanceToPoint = 0;    // from the projected point to the query
    float totalLength = 0;
};
Projection Project(const RoutingNetwork& network, std::uint32_t edgeId, Coordinate query);

// The shape points strictly between `fromDistance` and `toDistance` metres from A, in A-to-B order.
std::vector<Coordinate> ShapeBetween(const RoutingNetwork& network, std::uint32_t edgeId,
                                     float fromDistance, float toDistance);

}  // namespace routing::edge_geometry
