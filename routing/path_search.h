#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routing/router_point.h"
#include "routing/routing_network.h"
#include "routing/search_graph.h"
#include "routing/vehicle.h"

namespace routing {

// A path through the network as a chain of steps, each pointing back to its predecessor.
struct PathStep {
    std::uint32_t vertex = kNoVertex;  // kNoVertex: a point inside an edge
    float weight = 0;
    std::int32_t edge = 0;             // edge id + 1, negated when travelled from B to A; 0 for none
    std::int32_t previous = -1;
};

class PathArena {
public:
    PathArena() { steps_.reserve(8192); }
    std::int32_t Add(const PathStep& step) {
        steps_.push_back(step);
        return static_cast<std::int32_t>(steps_.size() - 1);
    }
    const PathStep& operator[](std::int32_t index) const { return steps_[static_cast<std::size_t>(index)]; }
    // Vertices from the first step to the last.
    std::vector<std::uint32_t> Vertices(std::int32_t last) const;

private:
    std::vector<PathStep> steps_;
};

// The cheapest path between two router points over the plain network: the direct path along one
// shared edge, or a bidirectional Dijkstra search started from both points. Weights are stored
// distance times the profile's factor. Answers the last step of the path, or nullopt when there
// is none.
std::optional<std::int32_t> FindPath(const RoutingNetwork& network, const SearchGraph& graph,
                                     std::span<const FactorAndSpeed> factors, const RouterPoint& source,
                                     const RouterPoint& target, PathArena& arena);

}  // namespace routing
