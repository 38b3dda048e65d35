#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routing/network/routing_network.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/binary_heap.h"
#include "routing/search/profile_graph.h"
#include "routing/search/router_point.h"
#include "routing/search/search_graph.h"

namespace routing {

// A path through the network as a chain of steps, each pointing back to its predecessor.
struct PathStep {
    std::uint32_t vertex = kNoVertex;  // kNoVertex: a point inside an edge
    float weight = 0;
    std::int32_t previous = -1;
};

class PathArena {
public:
    PathArena() { steps_.reserve(8192); }
    std::int32_t Add(const PathStep& step) {
        steps_.push_back(step);
        return static_cast<std::int32_t>(steps_.size() - 1);
    }
    const PathStep& operator[](std::int32_t index) const {
        return steps_[static_cast<std::size_t>(index)];
    }
    // Vertices from the first step to the last.
    std::vector<std::uint32_t> Vertices(std::int32_t last) const;
    std::int32_t Size() const { return static_cast<std::int32_t>(steps_.size()); }
    // Forgets every step, keeping the memory.
    void Clear() { steps_.clear(); }

private:
    std::vector<PathStep> steps_;
};

// What one direction of a search keeps: the step that settled each vertex (-1: not yet) and the
// queue of steps still to settle.
struct SearchFrontier {
    // A queued step with its vertex, so that a step popped for a settled vertex is dropped
    // without looking it up.
    struct Queued {
        std::int32_t step;
        std::uint32_t vertex;
    };

    std::vector<std::int32_t> visits;
    BinaryHeap<Queued> queue;
};

// The memory of a search, kept from one search to the next so that searching allocates nothing
// once the buffers have grown to the network's size.
struct SearchBuffers {
    PathArena arena;
    SearchFrontier forward;
    SearchFrontier backward;
};

// The cheapest path between two router points over the plain network: the direct path along one
// shared edge, or a bidirectional Dijkstra search started from both points. Weights are stored
// distance times the profile's factor; `graph` holds them for the profile whose factors are given.
// Answers the last step of the path in `buffers.arena`, or nullopt when there is none.
std::optional<std::int32_t> FindPath(const RoutingNetwork& network, const ProfileGraph& graph,
                                     std::span<const FactorAndSpeed> factors,
                                     const RouterPoint& source, const RouterPoint& target,
                                     SearchBuffers& buffers);

// The same for a single search, weighing the graph's arcs with the factors first.
std::optional<std::int32_t> FindPath(const RoutingNetwork& network, const SearchGraph& graph,
                                     std::span<const FactorAndSpeed> factors,
                                     const RouterPoint& source, const RouterPoint& target,
                                     PathArena& arena);

}  // namespace routing
