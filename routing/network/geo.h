#pragma once

#include <optional>
#include <span>

#include "routing/network/coordinate.h"

// The distance and projection arithmetic of the routing network. Every step keeps the float or
// double precision that stored offsets and distances were computed with, so results repeat
// bit for bit.
namespace routing::geo {

inline constexpr double kEarthRadius = 6371000.0;

// Equirectangular estimate in metres, rounded to float.
float DistanceEstimateInMeter(float lat1, float lon1, float lat2, float lon2);
inline float DistanceEstimateInMeter(Coordinate a, Coordinate b) {
    return DistanceEstimateInMeter(a.latitude, a.longitude, b.latitude, b.longitude);
}

// Float sum of the segment lengths of a polyline.
float PolylineLength(std::span<const Coordinate> points);

// The great-circle destination from `from` after `distance` metres towards `bearingDegrees`.
Coordinate OffsetWithDirection(Coordinate from, float distance, int bearingDegrees);

// The point `meter` metres north and east of `from`, by the local scale of 0.1 degree.
Coordinate OffsetWithDistances(Coordinate from, float meter);

// Projects `point` onto the segment from `start` to `end`; nullopt when the projection falls
// outside the segment or the segment is degenerate.
std::optional<Coordinate> ProjectOnSegment(Coordinate start, Coordinate end, Coordinate point);

// An axis-aligned box with the "potentially intersects a segment" test of the resolver.
class Box {
public:
    Box(Coordinate a, Coordinate b);
    bool IntersectsPotentially(Coordinate a, Coordinate b) const;

private:
    float minLat_, minLon_, maxLat_, maxLon_;
};

// The box whose corners lie `distance` metres north-west and south-east of `center`.
Box DiagonalBox(Coordinate center, float distance);

}  // namespace routing::geo
