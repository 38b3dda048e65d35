/*
 * Turns an edge of the network into points and measures along it in estimated metres, summed
 * segment by segment from its from vertex. Length, LocationAt and Project all work on the point
 * list that Polyline builds, while ShapeBetween picks out shape points by their distance. Nothing
 * is kept between calls, so each one fetches the edge again.
 */
#include "routing/network/edge_geometry.h"

#include <algorithm>
#include <cfloat>

#include "routing/network/geo.h"

namespace routing::edge_geometry {

// Runs from edge.from to edge.to, so an inverted edge has its shape points reversed. A vertex that
// is not found becomes (0, 0), and the list therefore holds at least two points, which the
// functions below rely on.
std::vector<Coordinate> Polyline(const RoutingNetwork& network, const EdgeView& edge) {
    std::vector<Coordinate> points;
    points.reserve(edge.shape.size() + 2);
    points.push_back(network.GetVertex(edge.from).value_or(Coordinate{}));
    if (edge.inverted) {
        points.insert(points.end(), edge.shape.rbegin(), edge.shape.rend());
    } else {
        points.insert(points.end(), edge.shape.begin(), edge.shape.end());
    }
    points.push_back(network.GetVertex(edge.to).value_or(Coordinate{}));
    return points;
}

float Length(const RoutingNetwork& network, std::uint32_t edgeId) {
    return geo::PolylineLength(Polyline(network, network.GetEdge(edgeId)));
}

// The offset is a share of the length, 65535 being the whole. With segments of 30, 40 and 130 m,
// offset 13107 is a fifth, so the target is 40 m; the second segment reaches 70, 30 beyond it, and
// the point lies 1 - 30/40 = 0.25 along that segment.
Coordinate LocationAt(const RoutingNetwork& network, std::uint32_t edgeId, std::uint16_t offset) {
    const std::vector<Coordinate> shape = Polyline(network, network.GetEdge(edgeId));
    const float length = geo::PolylineLength(shape);
    const double target = length * (offset / 65535.0);
    double current = 0.0;
    for (std::size_t i = 1; i < shape.size(); ++i) {
        const float segment = geo::DistanceEstimateInMeter(shape[i - 1], shape[i]);
        // Being strict, this never picks a segment of length zero, so the division below is sound.
        if (segment + current > target) {
            const double beyond = segment + current - target;
            const double fraction = 1 - (beyond / segment);
            return {static_cast<float>(shape[i - 1].latitude +
                                       fraction * (shape[i].latitude - shape[i - 1].latitude)),
                    static_cast<float>(shape[i - 1].longitude +
                                       fraction * (shape[i].longitude - shape[i - 1].longitude))};
        }
        current += segment;
    }
    return shape.back();
}

// Tries the query against every segment and keeps the closest projection, the earlier one on a
// tie. The loop runs to the end even after a good match because totalLength needs all segments:
// for 30, 40 and 130 m, a hit 10 m into the third gives distanceFromStart 80 and totalLength 200.
Projection Project(const RoutingNetwork& network, std::uint32_t edgeId, Coordinate query) {
    const std::vector<Coordinate> points = Polyline(network, network.GetEdge(edgeId));
    Projection result;
    result.distanceToPoint = FLT_MAX;
    float before = 0;  // length of the segments before the current one
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Coordinate previous = points[i - 1];
        if (const auto projected = geo::ProjectOnSegment(previous, points[i], query)) {
            const float distance = geo::DistanceEstimateInMeter(*projected, query);
            if (distance < result.distanceToPoint) {
                result.distanceToPoint = distance;
                result.point = *projected;
                result.distanceFromStart =
                    before + geo::DistanceEstimateInMeter(*projected, previous);
                result.projected = true;
            }
        }
        if (i + 1 == points.size()) {
            result.totalLength = before + geo::DistanceEstimateInMeter(previous, points[i]);
        } else {
            before += geo::DistanceEstimateInMeter(previous, points[i]);
        }
    }
    if (result.projected) return result;

    // No segment took the point: the nearest vertex or shape point instead.
    float best = geo::DistanceEstimateInMeter(points[0], query);
    // Distance along the edge to point i, kept in step with the loop. totalLength was already set
    // above, and projected stays false in this result.
    float along = 0;
    result.point = points[0];
    result.distanceFromStart = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        along += geo::DistanceEstimateInMeter(points[i], points[i - 1]);
        const float distance = geo::DistanceEstimateInMeter(points[i], query);
        if (distance < best) {
            best = distance;
            result.distanceFromStart = along;
            result.point = points[i];
        }
    }
    result.distanceToPoint = best;
    return result;
}

std::vector<Coordinate> ShapeBetween(const RoutingNetwork& network, std::uint32_t edgeId,
                                     float fromDistance, float toDistance) {
    std::vector<Coordinate> points;
    const EdgeView edge = network.GetEdge(edgeId);
    Coordinate previous = network.GetVertex(edge.from).value_or(Coordinate{});
    float distance = 0;
    for (const Coordinate current : edge.shape) {
        distance += geo::DistanceEstimateInMeter(previous, current);
        // Both bounds are exclusive: with shape points at 30 and 70 m, the range 30 to 100 yields
        // only the second. The edge's two end vertices are never included.
        if (fromDistance < distance && distance < toDistance) points.push_back(current);
        previous = current;
    }
    return points;
}

}  // namespace routing::edge_geometry
