#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "routing/network/routing_network.h"

namespace routing {

// The edge lists of all vertices copied into one array, in the network's list order, with just
// what a path search reads. Built once per router.
class SearchGraph {
public:
    struct Arc {
        std::uint32_t neighbour;
        std::uint32_t edgeId;
        float distance;
        std::uint16_t profile;
        bool inverted;
    };

    explicit SearchGraph(const RoutingNetwork& network);

    std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(first_.size() - 1); }
    std::span<const Arc> Arcs(std::uint32_t vertex) const {
        if (vertex >= VertexCount()) return {};
        return std::span<const Arc>(arcs_).subspan(first_[vertex],
                                                   first_[vertex + 1] - first_[vertex]);
    }

private:
    std::vector<std::uint32_t> first_;
    std::vector<Arc> arcs_;
};

}  // namespace routing
