/*
 * Measures distances on the earth and places points on the road geometry of a leg. A leg is read
 * from its own small network, in which vertex 0 is the start and vertex 1 the end. An edge and its
 * end vertices are joined into a polyline, the point is projected onto each segment, and the
 * projection with the smallest haversine distance wins. Coordinates are in degrees, distances in
 * metres.
 */
#include "engine/routes/leg_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace engine {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEarthRadius = 6371000.0;

// The polyline of the edge from vertex 0: vertex 0, its shape points from there, its other end.
std::vector<Coordinate> Polyline(Coordinate start, const routing::EdgeView& edge, Coordinate end) {
    std::vector<Coordinate> line;
    line.reserve(edge.shape.size() + 2);
    line.push_back(start);
    // An inverted edge stores its shape points from the far end, so they are read backwards to
    // keep the line running from the start vertex.
    if (edge.inverted) {
        line.insert(line.end(), edge.shape.rbegin(), edge.shape.rend());
    } else {
        line.insert(line.end(), edge.shape.begin(), edge.shape.end());
    }
    line.push_back(end);
    return line;
}

}  // namespace

// One degree of latitude comes out as about 111195 metres.
float Haversine(float lat1, float lon1, float lat2, float lon2) {
    double dLat = static_cast<double>(lat2 - lat1) * kPi / 180.0;
    double dLon = static_cast<double>(lon2 - lon1) * kPi / 180.0;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * kPi / 180.0) * std::cos(lat2 * kPi / 180.0) * std::sin(dLon / 2) *
                   std::sin(dLon / 2);
    double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    return static_cast<float>(kEarthRadius * c);
}

// Fewer than two points give 0.
float GetTotalDistance(std::span<const Coordinate> points) {
    float total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        total += Haversine(points[i - 1].latitude, points[i - 1].longitude, points[i].latitude,
                           points[i].longitude);
    }
    return total;
}

// Projects p onto the segment treating degrees as flat x and y, without shrinking longitude by
// latitude. For a = (0,0), b = (0,2) and p = (1,0.5), t is 1 / 4 = 0.25 and the result (0,0.5);
// for p = (1,3), t is 1.5 and is clamped to 1, which gives b.
Coordinate FindNearestPointOnSegment(Coordinate a, Coordinate b, Coordinate p) {
    float dLat = b.latitude - a.latitude;
    float dLon = b.longitude - a.longitude;
    float len2 = dLat * dLat + dLon * dLon;
    // A segment of length zero would divide by zero; t = 0 makes its start the answer.
    float t = len2 == 0
                  ? 0.0f
                  : ((p.latitude - a.latitude) * dLat + (p.longitude - a.longitude) * dLon) / len2;
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.latitude + dLat * t, a.longitude + dLon * t};
}

ShapeProjection ProjectOntoShape(std::span<const Coordinate> polyline, Coordinate p) {
    ShapeProjection best;
    float bestDistance = FLT_MAX;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        Coordinate a = polyline[i], b = polyline[i + 1];
        Coordinate q = FindNearestPointOnSegment(a, b, p);
        float len2 = (b.latitude - a.latitude) * (b.latitude - a.latitude) +
                     (b.longitude - a.longitude) * (b.longitude - a.longitude);
        // The helper returns only the point, so its fraction along the segment is worked out again
        // from q. GetShapeOnNetwork needs it to order two points on the same segment.
        float t = len2 == 0 ? 0.0f
                            : ((q.longitude - a.longitude) * (b.longitude - a.longitude) +
                               (q.latitude - a.latitude) * (b.latitude - a.latitude)) /
                                  len2;
        t = std::clamp(t, 0.0f, 1.0f);
        float d = Haversine(p.latitude, p.longitude, q.latitude, q.longitude);
        // The strict comparison keeps the earliest of equally near segments. A polyline with fewer
        // than two points has no segment and leaves Found false.
        if (d < bestDistance) {
            bestDistance = d;
            best = {true, q, static_cast<int>(i), t};
        }
    }
    return best;
}

PointOnNetwork FindPointOnNetwork(const routing::RouterDb& leg, float latitude, float longitude,
                                  float maxDistance) {
    const routing::RoutingNetwork& network = leg.Network();
    std::optional<Coordinate> start = network.GetVertex(0);
    if (!start) return {};
    const Coordinate p{latitude, longitude};
    PointOnNetwork best;
    float bestDistance = FLT_MAX;
    network.ForEachEdge(0, [&](const routing::EdgeView& edge) {
        // Only edges that leave vertex 0 and have shape points of their own are searched; a
        // straight edge without any is passed over.
        if (edge.from != 0 || edge.shape.empty()) return;
        std::optional<Coordinate> end = network.GetVertex(edge.to);
        if (!end) return;
        std::vector<Coordinate> line = Polyline(*start, edge, *end);
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            Coordinate q = FindNearestPointOnSegment(line[i], line[i + 1], p);
            float d = Haversine(latitude, longitude, q.latitude, q.longitude);
            if (d < bestDistance) {
                bestDistance = d;
                best = {true, q};
            }
        }
    });
    // A point at exactly maxDistance still counts as found.
    if (!best.Found || bestDistance > maxDistance) return {};
    return best;
}

// Cuts out the part of the leg's line between the projections of two points, in the direction of
// travel. The result starts and ends with the projected points, not with the given ones.
std::optional<std::vector<Coordinate>> GetShapeOnNetwork(const routing::RouterDb& leg,
                                                         Coordinate from, Coordinate to) {
    const routing::RoutingNetwork& network = leg.Network();
    std::optional<Coordinate> start = network.GetVertex(0), end = network.GetVertex(1);
    if (!start || !end) return std::nullopt;
    std::optional<std::vector<Coordinate>> line;
    network.ForEachEdge(0, [&](const routing::EdgeView& edge) {
        // Only an edge that reaches vertex 1 spans the whole leg.
        if (edge.to != 1) return true;
        line = Polyline(*start, edge, *end);
        return false;
    });
    if (!line) return std::nullopt;

    ShapeProjection a = ProjectOntoShape(*line, from), b = ProjectOntoShape(*line, to);
    if (!a.Found || !b.Found) return std::nullopt;
    // If `to` lies before `from` along the line there is no forward stretch to return; equal
    // positions are allowed and give the same point twice.
    if (b.SegmentIndex < a.SegmentIndex ||
        (a.SegmentIndex == b.SegmentIndex && a.Position > b.Position)) {
        return std::nullopt;
    }
    std::vector<Coordinate> shape{a.Point};
    // Adds the vertices strictly between the two projections' segments' outer ends: from segment 1
    // to segment 3 these are vertices 2 and 3. Within one segment the loop does not run and the
    // shape is just the two points.
    for (int i = a.SegmentIndex + 1; i <= b.SegmentIndex; ++i)
        shape.push_back((*line)[static_cast<std::size_t>(i)]);
    shape.push_back(b.Point);
    return shape;
}

}  // namespace engine
