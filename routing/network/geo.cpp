/*
 * Computes distances, offsets and projections directly on latitude and longitude. Lengths in
 * metres come from the equirectangular estimate, while lines are intersected and their ends tested
 * in planar degrees, so the two units must not be mixed. ProjectOnSegment ties the parts together:
 * it builds a perpendicular with OffsetWithDirection, intersects it with the segment and checks
 * the ends. The functions share no state, but their float and double steps affect the last bits of
 * the results.
 */
#include "routing/network/geo.h"

#include <cmath>
#include <numbers>

namespace routing::geo {

namespace {

constexpr double kPi = std::numbers::pi;
// Serves two units: square degrees for the determinant in Intersect, metres for the segment length
// in ProjectOnSegment.
constexpr double kEpsilon = 0.0000000001;

double ToRadians(double degrees) {
    return (degrees / 180.0) * kPi;
}
double ToDegrees(double radians) {
    return (radians / kPi) * 180.0;
}

// A line through two points in planar degrees: A·lon + B·lat = C.
struct Line {
    Coordinate p1, p2;
    float A() const { return p2.latitude - p1.latitude; }
    float B() const { return p1.longitude - p2.longitude; }
    float C() const { return A() * p1.longitude + B() * p1.latitude; }
    float SquaredLength() const { return A() * A() + B() * B(); }
    // In metres, unlike SquaredLength, which is in square degrees.
    float Length() const { return DistanceEstimateInMeter(p1, p2); }
};

// Whether `point` lies no farther from either end of `line` than the line is long.
bool WithinEnds(const Line& line, Coordinate point) {
    // For a point on the line this means lying between the ends, ends included. On a line from 0
    // to 10, a point at 12 is 12 from the start and fails, and one at -1 is 11 from the end and
    // fails.
    const float length = line.SquaredLength();
    return Line{point, line.p1}.SquaredLength() <= length &&
           Line{point, line.p2}.SquaredLength() <= length;
}

std::optional<Coordinate> Intersect(const Line& self, const Line& other) {
    // Cramer's rule, with longitude as x and latitude as y. A determinant near zero means parallel
    // lines. Only the ends of `self` limit the result; `other` counts as endless, so the argument
    // order matters.
    const double det = static_cast<double>(other.A() * self.B() - self.A() * other.B());
    if (std::abs(det) <= kEpsilon) {
        return std::nullopt;
    }
    const float xNumerator = self.B() * other.C() - other.B() * self.C();
    const float yNumerator = other.A() * self.C() - self.A() * other.C();
    const double x = xNumerator / det;
    const double y = yNumerator / det;
    const Coordinate point{static_cast<float>(y), static_cast<float>(x)};
    if (!WithinEnds(self, point)) {
        return std::nullopt;
    }
    return point;
}

}  // namespace

float DistanceEstimateInMeter(float lat1, float lon1, float lat2, float lon2) {
    const double lat1Rad = (lat1 / 180.0) * kPi;
    const double lon1Rad = (lon1 / 180.0) * kPi;
    const double lat2Rad = (lat2 / 180.0) * kPi;
    const double lon2Rad = (lon2 / 180.0) * kPi;
    // Meridians converge towards the poles, so the longitude difference shrinks by the cosine of
    // the mean latitude: 0.1 degree is about 11119 m along a meridian, but half that along the
    // parallel at latitude 60.
    const double x = (lon2Rad - lon1Rad) * std::cos((lat1Rad + lat2Rad) / 2.0);
    const double y = lat2Rad - lat1Rad;
    return static_cast<float>(std::sqrt(x * x + y * y) * kEarthRadius);
}

float PolylineLength(std::span<const Coordinate> points) {
    float length = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        length += DistanceEstimateInMeter(points[i - 1], points[i]);
    }
    return length;
}

Coordinate OffsetWithDirection(Coordinate from, float distance, int bearingDegrees) {
    // Bearings run clockwise from north. A negative distance moves the opposite way, which
    // ProjectOnSegment relies on for its signed lengths.
    const double ratio = distance / kEarthRadius;
    const double oldLat = ToRadians(from.latitude);
    const double oldLon = ToRadians(from.longitude);
    const double bearing = ToRadians(static_cast<double>(bearingDegrees));
    const double newLatitude = std::asin(std::sin(oldLat) * std::cos(ratio) +
                                         std::cos(oldLat) * std::sin(ratio) * std::cos(bearing));
    const double newLongitude =
        oldLon + std::atan2(std::sin(bearing) * std::sin(ratio) * std::cos(oldLat),
                            std::cos(ratio) - std::sin(oldLat) * std::sin(newLatitude));
    double newLat = ToDegrees(newLatitude);
    if (newLat > 180) newLat -= 360;
    double newLon = ToDegrees(newLongitude);
    if (newLon > 180) newLon -= 360;
    return {static_cast<float>(newLat), static_cast<float>(newLon)};
}

Coordinate OffsetWithDistances(Coordinate from, float meter) {
    const Coordinate north{from.latitude + 0.1f, from.longitude};
    const Coordinate east{from.latitude, from.longitude + 0.1f};
    // At the equator 0.1 degree measures about 11119 m either way, so 111 m becomes roughly 0.001
    // degree on both axes.
    const float latDistance = DistanceEstimateInMeter(north, from);
    const float lonDistance = DistanceEstimateInMeter(east, from);
    return {from.latitude + (meter / latDistance) * 0.1f,
            from.longitude + (meter / lonDistance) * 0.1f};
}

std::optional<Coordinate> ProjectOnSegment(Coordinate start, Coordinate end, Coordinate point) {
    const Line segment{start, end};
    const float length = segment.Length();
    if (length < kEpsilon) {
        return std::nullopt;
    }
    // Short segments are projected on a longer line through the start, for a stable intersection.
    Line line = segment;
    const bool extended = length < 50;
    if (extended) {
        const double diffLat =
            (static_cast<double>(end.latitude) - static_cast<double>(start.latitude)) * 100.0;
        const double diffLon =
            (static_cast<double>(end.longitude) - static_cast<double>(start.longitude)) * 100.0;
        // The far end is the query moved by a hundred times the segment's extent, so the result
        // lies on this line and can sit slightly off the segment itself.
        line = Line{start,
                    {static_cast<float>(diffLat + point.latitude),
                     static_cast<float>(diffLon + point.longitude)}};
    }
    // The perpendicular: the line's extent in metres, turned by 90 degrees.
    float xLength = DistanceEstimateInMeter(line.p1, {line.p1.latitude, line.p2.longitude});
    if (line.p1.longitude > line.p2.longitude) xLength = -xLength;
    float yLength = DistanceEstimateInMeter(line.p1, {line.p2.latitude, line.p1.longitude});
    if (line.p1.latitude > line.p2.latitude) yLength = -yLength;
    const Coordinate second =
        OffsetWithDirection(OffsetWithDirection(line.p1, yLength, 270), xLength, 0);
    const double diffLat = second.latitude - line.p1.latitude;
    const double diffLon = second.longitude - line.p1.longitude;
    const Line perpendicular{point,
                             {static_cast<float>(diffLat + point.latitude),
                              static_cast<float>(diffLon + point.longitude)}};
    const auto projected = Intersect(line, perpendicular);
    if (!projected) {
        return std::nullopt;
    }
    // Intersect has only checked the ends of the longer line, so the real segment's ends still
    // need a test.
    if (extended && !(line.p1 == segment.p1 && line.p2 == segment.p2) &&
        !WithinEnds(segment, *projected)) {
        return std::nullopt;
    }
    return projected;
}

Box::Box(Coordinate a, Coordinate b) {
    if (a.latitude < b.latitude) {
        minLat_ = a.latitude, maxLat_ = b.latitude;
    } else {
        minLat_ = b.latitude, maxLat_ = a.latitude;
    }
    if (a.longitude < b.longitude) {
        minLon_ = a.longitude, maxLon_ = b.longitude;
    } else {
        minLon_ = b.longitude, maxLon_ = a.longitude;
    }
}

// Rejects a segment only when both ends lie beyond the same side, so a true result is no proof of
// contact. For a box from 0 to 1 on both axes, the segment from (2, 0.5) to (0.5, 2) passes the
// test yet misses the corner.
bool Box::IntersectsPotentially(Coordinate a, Coordinate b) const {
    if (a.longitude > maxLon_ && b.longitude > maxLon_) return false;
    if (a.longitude < minLon_ && b.longitude < minLon_) return false;
    if (a.latitude > maxLat_ && b.latitude > maxLat_) return false;
    if (a.latitude < minLat_ && b.latitude < minLat_) return false;
    return true;
}

Box DiagonalBox(Coordinate center, float distance) {
    // The distance reaches the corners, not the sides: 100 m puts each side only about 71 m from
    // the center.
    return Box(OffsetWithDirection(center, distance, 315),
               OffsetWithDirection(center, distance, 135));
}

}  // namespace routing::geo
