/*
 * Finds the usable edge nearest to a query point and expresses the point as an offset along it. A
 * query collects the edges near the point and those of their ends that lie in a search box, puts
 * these vertices in a fixed order, then measures vertices first and edge interiors second. Both
 * passes lower the same best distance, and only the winning edge is projected again for the
 * offset. Visited marks live in pooled scratch sets, which a query takes at its start and hands
 * back before it returns.
 */
#include "routing/search/resolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "routing/network/edge_geometry.h"
#include "routing/network/geo.h"

namespace routing {

namespace {

// Inside the search box, strictly.
struct SearchBox {
    float minLat, minLon, maxLat, maxLon;
    bool Contains(Coordinate c) const {
        return minLat < c.latitude && minLon < c.longitude && maxLat > c.latitude &&
               maxLon > c.longitude;
    }
};

}  // namespace

// The network is held by reference and must outlive the resolver. It must not grow either: the
// mark arrays are sized from its counts when a scratch set is created and are not resized later.
Resolver::Resolver(const RoutingNetwork& network)
    : network_(network), index_(network), order_(network) {}

// Gives the caller a scratch set of its own. The lock covers only the pool, so allocating the
// large mark arrays does not hold up other threads.
std::unique_ptr<Resolver::Scratch> Resolver::TakeScratch() const {
    std::unique_ptr<Scratch> scratch;
    {
        std::lock_guard lock(scratchMutex_);
        if (!scratchPool_.empty()) {
            scratch = std::move(scratchPool_.back());
            scratchPool_.pop_back();
        }
    }
    if (!scratch) {
        scratch = std::make_unique<Scratch>();
        scratch->nearEdge.assign(network_.EdgeCount(), 0);
        scratch->checkedEdge.assign(network_.EdgeCount(), 0);
        scratch->candidate.assign(network_.VertexCount(), 0);
    }
    // A mark counts only if it equals the current generation, so raising the number clears all
    // three arrays at once. Fresh marks are 0, which is why 0 must not serve as a generation.
    if (++scratch->generation == 0) {  // marks wrapped around: start afresh
        std::fill(scratch->nearEdge.begin(), scratch->nearEdge.end(), 0);
        std::fill(scratch->checkedEdge.begin(), scratch->checkedEdge.end(), 0);
        std::fill(scratch->candidate.begin(), scratch->candidate.end(), 0);
        scratch->generation = 1;
    }
    return scratch;
}

// The marks go back as they are; the next TakeScratch makes them stale.
void Resolver::ReturnScratch(std::unique_ptr<Scratch> scratch) const {
    std::lock_guard lock(scratchMutex_);
    scratchPool_.push_back(std::move(scratch));
}

std::optional<RouterPoint> Resolver::Resolve(float latitude, float longitude, float searchDistance,
                                             std::span<const FactorAndSpeed> factors) const {
    const Coordinate query{latitude, longitude};
    // An edge whose profile has no entry in the factors counts as unusable.
    const auto acceptable = [&](const EdgeView& edge) {
        return edge.data.profile < factors.size() && factors[edge.data.profile].value > 0;
    };

    // The search box: only edges touching a vertex strictly inside it are considered.
    float maxOffset = network_.MaxEdgeDistance() / 2;
    // The box reaches at least half the longest edge, because a point on an edge is at most half
    // its length away from one of the two ends. A larger search distance widens it further.
    if (searchDistance > maxOffset) maxOffset = searchDistance;
    const Coordinate offsetted = geo::OffsetWithDistances(query, maxOffset);
    const float latOffset = std::abs(latitude - offsetted.latitude);
    const float lonOffset = std::abs(longitude - offsetted.longitude);
    const SearchBox box{latitude - latOffset, longitude - lonOffset, latitude + latOffset,
                        longitude + lonOffset};

    // Edges that can hold a point nearer than the search distance: a window around the query that
    // holds every point within that distance, with a margin.
    const double reachLat =
        searchDistance / geo::kEarthRadius * 180.0 / std::numbers::pi * 1.01 + 1e-6;
    // Degrees of longitude shrink towards the poles, so the window takes its width from its
    // latitude farthest from the equator. Around latitude 60 the cosine is about 0.5 and the
    // longitude reach about twice the latitude reach; next to a pole the window takes in every
    // longitude.
    const double extremeLat = std::min(90.0, std::abs(static_cast<double>(latitude)) + reachLat);
    const double cosine = std::cos(extremeLat * std::numbers::pi / 180.0);
    const double reachLon = cosine > 1e-6 ? reachLat / cosine : 360.0;
    std::unique_ptr<Scratch> scratch = TakeScratch();
    const std::uint32_t mark = scratch->generation;
    std::vector<std::uint32_t> vertices;
    bool anyNear = false;
    index_.Query(static_cast<float>(latitude - reachLat), static_cast<float>(longitude - reachLon),
                 static_cast<float>(latitude + reachLat), static_cast<float>(longitude + reachLon),
                 [&](std::uint32_t e) {
                     // An edge reported more than once is handled only the first time.
                     if (scratch->nearEdge[e] == mark) return;
                     scratch->nearEdge[e] = mark;
                     anyNear = true;
                     // The ends of those edges that the box search finds.
                     const EdgeView edge = network_.GetEdge(e);
                     for (const std::uint32_t v : {edge.from, edge.to}) {
                         if (scratch->candidate[v] == mark) continue;
                         const auto location = network_.GetVertex(v);
                         if (location && box.Contains(*location)) {
                             scratch->candidate[v] = mark;
                             vertices.push_back(v);
                         }
                     }
                 });
    // With no edge in the window nothing can be near enough, so the ordering and both passes are
    // skipped.
    if (!anyNear) {
        ReturnScratch(std::move(scratch));
        return std::nullopt;
    }
    // In the order the box search visits them.
    if (order_.Sorted()) {
        // The order matters because both passes replace the best only by a strictly smaller
        // distance: of two equally near edges, the one visited first wins.
        const auto ranges = order_.Ranges(box.minLat, box.minLon, box.maxLat, box.maxLon);
        std::vector<std::pair<std::size_t, std::uint32_t>> keyed;  // (range, vertex)
        for (const std::uint32_t v : vertices) {
            // A range with first 10 and count 3 holds 10, 11 and 12, which are then visited as 12,
            // 11, 10. Testing v >= r.first first keeps the unsigned subtraction from wrapping. A
            // vertex in none of the ranges is dropped.
            const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) {
                return v >= r.first && v - r.first < r.count;
            });
            if (range != ranges.end())
                keyed.emplace_back(static_cast<std::size_t>(range - ranges.begin()), v);
        }
        // Runs in visiting order, each run from its highest vertex down.
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        vertices.clear();
        for (const auto& [range, v] : keyed) vertices.push_back(v);
    } else {
        std::sort(vertices.begin(), vertices.end());
    }

    // First pass: the nearest candidate vertex that has a usable edge.
    float best = searchDistance;
    std::uint32_t bestEdge = kNoEdge;
    for (const std::uint32_t v : vertices) {
        const float distance = geo::DistanceEstimateInMeter(*network_.GetVertex(v), query);
        // The best distance drops only once a usable edge is found, so a vertex with none cannot
        // shut out a farther vertex. Returning false stops at the first usable edge in the
        // vertex's list.
        if (distance < best) {
            network_.ForEachEdge(v, [&](const EdgeView& edge) {
                if (!acceptable(edge)) return true;
                best = distance;
                bestEdge = edge.id;
                return false;
            });
        }
    }

    // Second pass: shape points and projections onto segments, walked from the first vertex that
    // reaches each edge.
    geo::Box filter = geo::DiagonalBox(query, searchDistance);
    for (const std::uint32_t v : vertices) {
        const Coordinate source = *network_.GetVertex(v);
        network_.ForEachEdge(v, [&](const EdgeView& edge) {
            // An edge with both ends among the candidates is walked once, from the end visited
            // first.
            if (scratch->checkedEdge[edge.id] == mark) return;
            scratch->checkedEdge[edge.id] = mark;
            if (scratch->nearEdge[edge.id] != mark) return;
            bool edgeIsOk = false;
            // The profile is looked up only when a distance beats the best so far. Each
            // improvement also shrinks the filter box, so later segments are more often rejected
            // before the costlier projection.
            const auto consider = [&](float distance) {
                if (distance >= best) return;
                if (!edgeIsOk) edgeIsOk = acceptable(edge);
                if (!edgeIsOk) return;
                best = distance;
                bestEdge = edge.id;
                filter = geo::DiagonalBox(query, best);
            };
            const auto segment = [&](Coordinate from, Coordinate to) {
                if (!filter.IntersectsPotentially(from, to)) return;
                if (const auto projected = geo::ProjectOnSegment(from, to, query)) {
                    consider(geo::DistanceEstimateInMeter(projected->latitude, projected->longitude,
                                                          latitude, longitude));
                }
            };
            Coordinate previous = source;
            const auto visitShapePoint = [&](Coordinate current) {
                consider(geo::DistanceEstimateInMeter(current, query));
                segment(previous, current);
                previous = current;
            };
            // The walk starts at v, so an edge stored the other way round needs its shape points
            // reversed to keep the segments joined up.
            if (edge.inverted) {
                std::for_each(edge.shape.rbegin(), edge.shape.rend(), visitShapePoint);
            } else {
                std::for_each(edge.shape.begin(), edge.shape.end(), visitShapePoint);
            }
            // The last segment runs to the far end. That end is not measured as a point here,
            // since vertices belong to the first pass.
            segment(previous, network_.GetVertex(edge.to).value_or(Coordinate{}));
        });
    }
    ReturnScratch(std::move(scratch));
    if (bestEdge == kNoEdge) return std::nullopt;

    // The passes kept only the edge and its distance, so the position along it is worked out now.
    const edge_geometry::Projection projection = edge_geometry::Project(network_, bestEdge, query);
    // The offset is the share of the edge's length scaled to 65535 and cut to a whole number: 25 m
    // along a 100 m edge gives 16383.75, stored as 16383. An edge of zero length gives NaN, which
    // the negated test below turns into 0.
    const float fraction = (projection.distanceFromStart / projection.totalLength) * 65535;
    RouterPoint point;
    // The point keeps the query's own coordinates; the snapped place is given by the edge and
    // offset alone.
    point.latitude = latitude;
    point.longitude = longitude;
    point.edgeId = bestEdge;
    // At the edge's very end the fraction can come out a little over 65535: the point stays at the
    // end rather than wrapping round to the edge's start.
    point.offset = !(fraction > 0)     ? 0
                   : fraction >= 65535 ? 65535
                                       : static_cast<std::uint16_t>(fraction);
    return point;
}

}  // namespace routing
