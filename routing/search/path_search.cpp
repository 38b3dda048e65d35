/*
 * Finds the cheapest path between two points on the network by searching from both at once. Both
 * searches append their steps to one arena, where a step names its predecessor by index, so a path
 * is known by the index of its last step. Seeds turns a point into starting steps, DirectedSearch
 * settles vertices in order of weight, and FindPath alternates the two sides, remembers the best
 * vertex settled by both and joins the halves there. A path along a shared edge is worked out
 * apart and competes with the joined one.
 */
#include "routing/search/path_search.h"

#include <algorithm>
#include <cfloat>

namespace routing {

namespace {

struct Factor {
    float value = 0;
    std::int16_t direction = 0;
};

// A profile id beyond the table yields value 0, with which SameEdgePath finds no path.
Factor FactorOf(std::span<const FactorAndSpeed> factors, std::uint16_t profile) {
    if (profile >= factors.size()) return {};
    return {factors[profile].value, factors[profile].TravelDirection()};
}

// A point strictly inside its edge has no vertex and gives kNoVertex, which can therefore appear
// at either end of a path.
std::uint32_t VertexOf(const RoutingNetwork& network, const RouterPoint& point) {
    const EdgeView edge = network.GetEdge(point.edgeId);
    if (point.offset == 0) return edge.from;
    if (point.offset == RouterPoint::kMaxOffset) return edge.to;
    return kNoVertex;
}

// The steps a search starts from: the ends of the point's edge it may reach (source) or be
// reached from (target), each with the cost of the part of the edge in between.
std::vector<std::int32_t> Seeds(const RoutingNetwork& network,
                                std::span<const FactorAndSpeed> factors, const RouterPoint& point,
                                bool asSource, PathArena& arena) {
    const EdgeView edge = network.GetEdge(point.edgeId);
    const Factor factor = FactorOf(factors, edge.data.profile);
    const float distance = edge.data.distance;
    // The greatest offset divides to exactly 1, so the comparisons with 0 and 1 below are
    // reliable. On a 100 m edge with factor 0.5, a point at 0.2 reaches `from` at cost 10 and `to`
    // at cost 40.
    const float offset = point.offset / 65535.0f;
    const auto plain = [&](std::uint32_t vertex) { return arena.Add({vertex, 0, -1}); };
    const auto toFrom = [&](std::int32_t previous) {
        return arena.Add({edge.from, distance * offset * factor.value, previous});
    };
    const auto toTo = [&](std::int32_t previous) {
        return arena.Add({edge.to, distance * (1 - offset) * factor.value, previous});
    };
    // Stands for the point itself when it lies between the ends, so that the chain starts at
    // weight 0.
    const auto inside = [&] { return arena.Add({kNoVertex, 0, -1}); };

    // A oneway edge as this search sees it: 1 when it may only leave towards B.
    const bool towardsB = factor.direction == 1 ? asSource : !asSource;
    // A point on an end vertex yields two seeds: the vertex itself at no cost, and the far end
    // with that vertex as its predecessor.
    if (factor.direction == 0) {
        if (offset == 0) return {plain(edge.from), toTo(plain(edge.from))};
        if (offset == 1) return {toFrom(plain(edge.to)), plain(edge.to)};
        return {toFrom(inside()), toTo(inside())};
    }
    // Holds for a source on an edge open from A to B, and for a target on one open from B to A,
    // since the target's search runs against the traffic. If the point already lies at B, the edge
    // offers nothing further and B is the single seed.
    if (towardsB) {
        if (offset == 1) return {plain(edge.to)};
        if (offset == 0) return {plain(edge.from), toTo(plain(edge.from))};
        return {toTo(inside())};
    }
    if (offset == 0) return {plain(edge.from)};
    if (offset == 1) return {plain(edge.to), toFrom(plain(edge.to))};
    return {toFrom(inside())};
}

// One direction of the search, over buffers of an earlier search.
class DirectedSearch {
public:
    // The seeds must already be in the arena, because its size at this moment marks where they
    // end. The queue and the visits belong to the frontier, which has to outlive this object; both
    // are reset here so that nothing of an earlier search remains.
    DirectedSearch(const ProfileGraph& graph, PathArena& arena, SearchFrontier& frontier,
                   const std::vector<std::int32_t>& seeds, bool backward)
        : graph_(graph),
          arena_(arena),
          heap_(frontier.queue),
          backward_(backward),
          seedsEnd_(arena.Size()) {
        frontier.visits.assign(graph.VertexCount(), -1);
        visits_ = frontier.visits.data();
        vertexCount_ = graph.VertexCount();
        heap_.Clear();
        for (const std::int32_t seed : seeds)
            heap_.Push({seed, arena_[seed].vertex}, arena_[seed].weight);
    }

    // The step that settled the vertex in this direction, or -1 while it is unsettled or not in
    // the graph.
    std::int32_t VisitOf(std::uint32_t vertex) const {
        return vertex < vertexCount_ ? visits_[vertex] : -1;
    }

    // Settles the next vertex; false when nothing is left. `settled(vertex, weight)` is told.
    template <typename Settled>
    bool Step(Settled&& settled) {
        if (heap_.Count() == 0) return false;
        float weight = heap_.TopPriority();
        SearchFrontier::Queued next = heap_.Pop();
        // A vertex is queued again whenever another arc reaches it, since entries are not updated
        // in place. The first pop carries its lowest weight, and later ones are dropped here; the
        // queue may run dry on such leftovers.
        while (Visited(next.vertex)) {
            if (heap_.Count() == 0) return false;
            weight = heap_.TopPriority();
            next = heap_.Pop();
        }
        const std::int32_t current = next.step;
        visits_[next.vertex] = current;
        settled(next.vertex, weight);
        // Never straight back to the vertex this step came from. That vertex was settled before
        // this step was queued, unless the step is one of the seeds.
        std::uint32_t back = kNoVertex;
        if (current < seedsEnd_ && arena_[current].previous >= 0)
            back = arena_[arena_[current].previous].vertex;
        const auto arcs = backward_ ? graph_.Backward(next.vertex) : graph_.Forward(next.vertex);
        for (const ProfileGraph::Arc& arc : arcs) {
            // Arcs only lead to vertices of the graph: no bounds test.
            if ((visits_[arc.neighbour] >= 0) | (arc.neighbour == back)) continue;
            const float total = weight + arc.weight;
            // Drops totals that overflowed to infinity, as well as NaN, before they can reach the
            // queue.
            if (total < FLT_MAX) {
                const std::int32_t step = arena_.Add({arc.neighbour, total, current});
                heap_.Push({step, arc.neighbour}, total);
            }
        }
        return true;
    }

private:
    bool Visited(std::uint32_t vertex) const {
        return vertex < vertexCount_ && visits_[vertex] >= 0;
    }

    const ProfileGraph& graph_;
    PathArena& arena_;
    std::int32_t* visits_;  // the frontier's, one per vertex
    std::uint32_t vertexCount_;
    BinaryHeap<SearchFrontier::Queued>& heap_;
    bool backward_;
    std::int32_t seedsEnd_;  // steps before it are seeds
};

// The path along the shared edge from source to target, when the profile allows it.
std::optional<std::int32_t> SameEdgePath(const RoutingNetwork& network,
                                         std::span<const FactorAndSpeed> factors,
                                         const RouterPoint& source, const RouterPoint& target,
                                         PathArena& arena) {
    // Equal offsets are the same place, so the path is one step of weight 0, whatever the profile
    // says about the edge.
    if (source.offset == target.offset) {
        return arena.Add({VertexOf(network, source), 0, -1});
    }
    const bool forward = source.offset < target.offset;
    const EdgeView edge = network.GetEdge(source.edgeId);
    // Offsets 13107 and 39321 on a 100 m edge are 26214 / 65535 = 0.4 apart, hence 40 m, which
    // costs 20 at factor 0.5.
    const float distance =
        (static_cast<float>(std::abs(int{source.offset} - int{target.offset})) / 65535.0f) *
        edge.data.distance;
    const Factor factor = FactorOf(factors, edge.data.profile);
    const float weight = distance * factor.value;
    if (factor.value <= 0) return std::nullopt;
    // A oneway edge passes if the travel runs its way: rising offsets for direction 1, falling
    // ones for direction 2.
    if (factor.direction != 0 && !(forward && factor.direction == 1) &&
        !(!forward && factor.direction == 2)) {
        return std::nullopt;
    }
    const std::int32_t start = arena.Add({VertexOf(network, source), 0, -1});
    return arena.Add({VertexOf(network, target), weight, start});
}

}  // namespace

// Follows the predecessors from the last step to the one with previous -1, then reverses the list
// so that it starts at the source.
std::vector<std::uint32_t> PathArena::Vertices(std::int32_t last) const {
    std::vector<std::uint32_t> vertices;
    for (std::int32_t i = last; i >= 0; i = (*this)[i].previous)
        vertices.push_back((*this)[i].vertex);
    std::reverse(vertices.begin(), vertices.end());
    return vertices;
}

std::optional<std::int32_t> FindPath(const RoutingNetwork& network, const SearchGraph& graph,
                                     std::span<const FactorAndSpeed> factors,
                                     const RouterPoint& source, const RouterPoint& target,
                                     PathArena& arena) {
    SearchBuffers buffers;
    // The caller's arena is lent to the buffers and swapped back afterwards, so the returned index
    // refers to the caller's arena. Steps it held before are cleared by the other overload.
    std::swap(buffers.arena, arena);
    const auto last =
        FindPath(network, ProfileGraph(graph, factors), factors, source, target, buffers);
    std::swap(buffers.arena, arena);
    return last;
}

std::optional<std::int32_t> FindPath(const RoutingNetwork& network, const ProfileGraph& graph,
                                     std::span<const FactorAndSpeed> factors,
                                     const RouterPoint& source, const RouterPoint& target,
                                     SearchBuffers& buffers) {
    PathArena& arena = buffers.arena;
    arena.Clear();
    std::optional<std::int32_t> path;
    // The search below still runs when this finds a path: leaving the edge and coming back may be
    // cheaper, and on a oneway edge with the target behind the source it is the way round that
    // counts.
    if (source.edgeId == target.edgeId) {
        path = SameEdgePath(network, factors, source, target, arena);
    }

    DirectedSearch forward(graph, arena, buffers.forward,
                           Seeds(network, factors, source, true, arena), false);
    DirectedSearch backward(graph, arena, buffers.backward,
                            Seeds(network, factors, target, false, arena), true);
    float bestWeight = FLT_MAX;
    std::uint32_t bestVertex = kNoVertex;
    float maxForward = 0;
    float maxBackward = 0;
    // Called as one side settles a vertex; it counts once the other side has settled it too. The
    // strict comparison keeps the first of several equally good meeting vertices.
    const auto meet = [&](const DirectedSearch& other, std::uint32_t vertex, float weight) {
        const std::int32_t visit = other.VisitOf(vertex);
        if (visit < 0) return;
        const float total = weight + arena[visit].weight;
        if (total < bestWeight) {
            bestWeight = total;
            bestVertex = vertex;
        }
    };
    bool stepped = true;
    while (stepped) {
        bool sourceStepped = false;
        // A side goes on until its own settled weight reaches the best total. With a best of 30,
        // sides at 18 and 14 both continue although they sum to more, because a better meeting
        // vertex may still await settling by one of them.
        if (maxForward < bestWeight) {
            sourceStepped = forward.Step([&](std::uint32_t vertex, float weight) {
                maxForward = weight;
                meet(backward, vertex, weight);
            });
        }
        bool targetStepped = false;
        if (maxBackward < bestWeight) {
            targetStepped = backward.Step([&](std::uint32_t vertex, float weight) {
                maxBackward = weight;
                meet(forward, vertex, weight);
            });
        }
        stepped = sourceStepped || targetStepped;
    }
    // The sides never met, which leaves the path along the shared edge, or none.
    if (bestVertex == kNoVertex) return path;

    // Join the two halves: walk the target half back and append it reversed.
    std::int32_t joined = forward.VisitOf(bestVertex);
    std::int32_t reverse = backward.VisitOf(bestVertex);
    // Weights in the target half count from the target, so differences are added on. If the source
    // half reaches the meeting vertex at 12 and the target half runs 9, 4, 0 from there, the new
    // steps weigh 17 and 21.
    while (arena[reverse].previous >= 0) {
        // Held by value, so that reading step.previous after Add does not depend on the arena
        // leaving its steps in place.
        const PathStep step = arena[reverse];
        const PathStep before = arena[step.previous];
        const float local = step.weight - before.weight;
        joined = arena.Add({before.vertex, arena[joined].weight + local, joined});
        reverse = step.previous;
    }
    // On a tie the path along the shared edge is kept.
    if (!path || arena[joined].weight < arena[*path].weight) path = joined;
    return path;
}

}  // namespace routing
