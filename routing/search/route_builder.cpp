/*
 * Turns the vertex list of a found path into a route with shape, distance and time. Build checks
 * that the ends of the path agree with the router points, puts down the source's location, then
 * hands each pair of neighbouring entries to AddStep. Every step that adds something appends the
 * shape after its start up to and including its end, so the pieces join without repeated points.
 * In a pair, kNoVertex as the start stands for the source point and as the end for the target
 * point, so it may occur only at the two ends of a path.
 */
#include "routing/search/route_builder.h"

#include <algorithm>
#include <cstdlib>

#include "routing/network/edge_geometry.h"
#include "routing/search/float_text.h"
#include "routing/storage/errors.h"

namespace routing {

namespace {

// Being noreturn, it can end functions such as Other that must otherwise return a value.
[[noreturn]] void Fail(const std::string& why) {
    throw RoutingError("Failed to build route: " + why);
}

class RouteBuilder {
public:
    RouteBuilder(const RoutingNetwork& network, std::span<const FactorAndSpeed> factors,
                 const RouterPoint& source, const RouterPoint& target)
        : network_(network), factors_(factors), source_(source), target_(target) {}

    Route Build(const std::string& profile, const std::vector<std::uint32_t>& path) {
        if (path.empty()) Fail("Path was empty.");
        // A real vertex at the front is accepted only if the source point sits exactly on it;
        // kNoVertex needs no check here.
        if (path.front() != kNoVertex && !IsVertex(source_, path.front())) {
            Fail("The source is a vertex but the source is not a match.");
        }
        if (path.back() != kNoVertex && !IsVertex(target_, path.back())) {
            Fail("The target is a vertex but the target is not a match.");
        }
        route_.profile = profile;
        route_.shape.push_back(edge_geometry::LocationAt(network_, source_.edgeId, source_.offset));
        // A path of one entry adds no step: the route is then the source's location alone, with
        // zero totals.
        if (path.size() > 1) {
            std::size_t i = 0;
            // Stops one pair early so that the final pair is passed with last set. With four
            // entries the loop adds pairs 0-1 and 1-2, and the call after it adds 2-3.
            for (; i + 2 < path.size(); ++i) AddStep(path[i], path[i + 1], false);
            AddStep(path[i], path[i + 1], true);
        }
        // A member is not moved implicitly on return, so without std::move the whole shape would
        // be copied. The builder is spent afterwards.
        return std::move(route_);
    }

private:
    // Only the two extreme offsets lie on a vertex; anything between them is inside the edge and
    // gives kNoVertex.
    std::uint32_t VertexOf(const RouterPoint& point) const {
        const EdgeView edge = network_.GetEdge(point.edgeId);
        if (point.offset == 0) return edge.from;
        if (point.offset == RouterPoint::kMaxOffset) return edge.to;
        return kNoVertex;
    }

    bool IsVertex(const RouterPoint& point, std::uint32_t vertex) const {
        return point.IsVertex() && VertexOf(point) == vertex;
    }

    // A router point at `vertex` on the first edge from it to `neighbour`.
    RouterPoint PointAtVertex(std::uint32_t vertex, std::uint32_t neighbour) const {
        std::optional<RouterPoint> point;
        network_.ForEachEdge(vertex, [&](const EdgeView& edge) {
            if (edge.to != neighbour) return true;
            // An inverted edge is stored as ending at this vertex, hence the maximum offset. The
            // coordinates stay 0 because ShapeBetween and DistanceBetween read only the edge and
            // the offset.
            point = RouterPoint{0, 0, edge.id,
                                edge.inverted ? RouterPoint::kMaxOffset : std::uint16_t{0}};
            return false;
        });
        if (!point)
            Fail("No edges associated with vertex and it's neigbour, cannot create routerpoint.");
        return *point;
    }

    static std::uint32_t Other(const EdgeView& edge, std::uint32_t vertex) {
        if (edge.from == vertex) return edge.to;
        if (edge.to == vertex) return edge.from;
        Fail("Vertex " + std::to_string(vertex) + " is not part of edge " +
             std::to_string(edge.id) + ".");
    }

    // Shape points strictly between two points on one edge, in travel order.
    std::vector<Coordinate> ShapeBetween(const RouterPoint& from, const RouterPoint& to) const {
        // Offsets can be compared only along one edge. This also catches a vertex point that
        // PointAtVertex placed on a different edge from the router point's.
        if (from.edgeId != to.edgeId)
            Fail("Cannot build shape points list between router points on different edges.");
        const float length = edge_geometry::Length(network_, from.edgeId);
        const float fromOffset = length * (static_cast<float>(from.offset) / 65535.0f);
        const float toOffset = length * (static_cast<float>(to.offset) / 65535.0f);
        // The geometry call is given the smaller offset first, so travel against the stored
        // direction is cut out forwards and then reversed. Going from 75 m to 25 m fetches the
        // points between 25 and 75 and flips them.
        if (fromOffset > toOffset) {
            auto points = edge_geometry::ShapeBetween(network_, from.edgeId, toOffset, fromOffset);
            std::reverse(points.begin(), points.end());
            return points;
        }
        return edge_geometry::ShapeBetween(network_, from.edgeId, fromOffset, toOffset);
    }

    float DistanceBetween(const RouterPoint& from, const RouterPoint& to) const {
        const EdgeView edge = network_.GetEdge(from.edgeId);
        const auto diff = static_cast<float>(std::abs(int{from.offset} - int{to.offset}));
        // Takes a share of the edge's stored distance, not of its measured geometry: offsets 13107
        // and 39321 differ by 26214, or 0.4 of the edge, which is 100 m of a 250 m edge.
        return (diff / 65535.0f) * edge.data.distance;
    }

    void AddStep(std::uint32_t from, std::uint32_t to, bool last) {
        // A source lying exactly on a vertex is replaced by that vertex, so the step is handled as
        // a whole edge. If the path's next entry is the same vertex, there is nothing to add.
        if (from == kNoVertex && source_.IsVertex()) {
            from = VertexOf(source_);
            if (!last && from == to) return;
        }
        if (last && to == kNoVertex && target_.IsVertex()) to = VertexOf(target_);
        // The target already sits on the vertex reached, so a further step would have no length.
        // Two kNoVertex ends are equal as well but must go on, as they mean two points inside an
        // edge.
        if (last && to == from && to != kNoVertex) return;

        std::vector<Coordinate> shape;
        EdgeView edge;
        float distance = 0;
        if (from == kNoVertex && to == kNoVertex) {
            if (source_.edgeId != target_.edgeId) {
                Fail(
                    "Target and source have to be on the same vertex with a route with only "
                    "virtual vertices.");
            }
            shape = ShapeBetween(source_, target_);
            distance = DistanceBetween(source_, target_);
            edge = network_.GetEdge(source_.edgeId);
            // ShapeBetween leaves out both of its ends, so the end of the step is added by hand,
            // here and in the next two branches.
            shape.push_back(edge_geometry::LocationAt(network_, target_.edgeId, target_.offset));
        } else if (from == kNoVertex) {
            edge = network_.GetEdge(source_.edgeId);
            // Other throws unless the vertex is an end of the source's edge, so a path that leaves
            // the source along another edge is refused.
            const RouterPoint toOnEdge = PointAtVertex(to, Other(edge, to));
            shape = ShapeBetween(source_, toOnEdge);
            distance = DistanceBetween(source_, toOnEdge);
            shape.push_back(*network_.GetVertex(to));
        } else if (to == kNoVertex) {
            // The mirror case: from the last vertex to a target inside an edge.
            edge = network_.GetEdge(target_.edgeId);
            const RouterPoint fromOnEdge = PointAtVertex(from, Other(edge, from));
            shape = ShapeBetween(fromOnEdge, target_);
            distance = DistanceBetween(fromOnEdge, target_);
            shape.push_back(edge_geometry::LocationAt(network_, target_.edgeId, target_.offset));
        } else {
            std::optional<EdgeView> found;
            // Where several edges join the two vertices, the first in the list gives the shape,
            // distance and profile.
            network_.ForEachEdge(from, [&](const EdgeView& candidate) {
                if (candidate.to != to) return true;
                found = candidate;
                return false;
            });
            if (!found) Fail("Sequence contains no matching element");
            edge = *found;
            distance = edge.data.distance;
            // Straight into the route: the common step copies no shape twice.
            if (edge.inverted) {
                route_.shape.insert(route_.shape.end(), edge.shape.rbegin(), edge.shape.rend());
            } else {
                route_.shape.insert(route_.shape.end(), edge.shape.begin(), edge.shape.end());
            }
            route_.shape.push_back(*network_.GetVertex(to));
        }

        // A profile without a factor entry, or with a speed factor of 0, adds distance but no
        // time.
        const float speedFactor =
            edge.data.profile < factors_.size() ? factors_[edge.data.profile].speedFactor : 0;
        float time = 0;
        if (speedFactor != 0) {
            // The speed factor is the inverse of speed: 0.125 means 8 metres per second, so 200 m
            // take 25 s.
            const float speed = 1.0f / speedFactor;
            time = distance / speed;
        }
        // Adds nothing after a whole-edge step, whose local shape stayed empty.
        route_.shape.insert(route_.shape.end(), shape.begin(), shape.end());
        // Running totals are kept in the short text form of the routing library's route
        // attributes, so every step rounds them to 7 significant digits.
        route_.totalDistance = ShortFloat(distance + route_.totalDistance);
        route_.totalTime = ShortFloat(time + route_.totalTime);
    }

    const RoutingNetwork& network_;
    std::span<const FactorAndSpeed> factors_;
    // Both points are held by reference and must outlive the builder.
    const RouterPoint& source_;
    const RouterPoint& target_;
    Route route_;
};

}  // namespace

Route BuildRoute(const RoutingNetwork& network, std::span<const FactorAndSpeed> factors,
                 const std::string& profile, const RouterPoint& source, const RouterPoint& target,
                 const std::vector<std::uint32_t>& path) {
    // The builder lives only for this expression, so the references it holds to the arguments
    // cannot dangle.
    return RouteBuilder(network, factors, source, target).Build(profile, path);
}

}  // namespace routing
