#pragma once
// Geometry over one leg's small road network (vertex 0 at the leg's first point, vertex 1 at its
// last, one edge between them whose shape is the points in between): the nearest point of the
// leg, the part of the leg between two points, and lengths. Latitude is taken as the first and
// longitude as the second plane coordinate; distances are great-circle metres.
#include <optional>
#include <span>
#include <vector>

#include "routing/network/coordinate.h"
#include "routing/network/router_db.h"

namespace engine {

using routing::Coordinate;

struct PointOnNetwork {
    bool Found = false;
    Coordinate Point;
};

struct ShapeProjection {
    bool Found = false;
    Coordinate Point;
    int SegmentIndex = 0;
    float Position = 0;  // along the segment, 0 to 1
};

// Great-circle distance in metres (Earth radius 6371000 m).
float Haversine(float lat1, float lon1, float lat2, float lon2);

// The length of a polyline in metres; 0 for fewer than two points.
float GetTotalDistance(std::span<const Coordinate> points);

// The point of segment a-b nearest to p, in the plane of latitude and longitude.
Coordinate FindNearestPointOnSegment(Coordinate a, Coordinate b, Coordinate p);

// The point of the polyline nearest to p (the earlier segment on equal distances).
ShapeProjection ProjectOntoShape(std::span<const Coordinate> polyline, Coordinate p);

// The point of the leg nearest to (latitude, longitude), found when at most `maxDistance`
// metres away.
PointOnNetwork FindPointOnNetwork(const routing::RouterDb& leg, float latitude, float longitude,
                                  float maxDistance);

// The leg's points from the projection of `from` to the projection of `to`; nothing when the
// leg is incomplete or `to` lies behind `from`.
std::optional<std::vector<Coordinate>> GetShapeOnNetwork(const routing::RouterDb& leg,
                                                         Coordinate from, Coordinate to);

}  // namespace engine
