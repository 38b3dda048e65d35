#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "routing/network/routing_network.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/search_graph.h"

namespace routing {

// The arcs one profile may travel, for each direction of a path search: forward arcs leave a
// vertex the way the path goes, backward arcs are the ones a path may arrive through. Each carries
// its weight (stored distance times the profile's factor); arcs the profile may not use in that
// direction are left out, the others keep the order of the vertex's edge list. Built once per
// profile and router.
class ProfileGraph {
public:
    struct Arc {
        std::uint32_t neighbour;
        float weight;
    };

    ProfileGraph(const RoutingNetwork& network, std::span<const FactorAndSpeed> factors);
    // The same from the arcs already copied out of a network.
    ProfileGraph(const SearchGraph& graph, std::span<const FactorAndSpeed> factors);

    std::uint32_t VertexCount() const { return vertexCount_; }
    std::span<const Arc> Forward(std::uint32_t vertex) const { return Arcs(forward_, vertex); }
    std::span<const Arc> Backward(std::uint32_t vertex) const { return Arcs(backward_, vertex); }

private:
    // `forEachArc(vertex, visit)` calls visit(edgeId, neighbour, inverted, distance, profile) for
    // the vertex's arcs in list order.
    template <typename ForEachArc>
    ProfileGraph(std::uint32_t vertexCount, std::span<const FactorAndSpeed> factors,
                 ForEachArc&& forEachArc);

    struct Lists {
        std::vector<std::uint32_t> first;
        std::vector<Arc> arcs;
    };
    std::span<const Arc> Arcs(const Lists& lists, std::uint32_t vertex) const {
        if (vertex >= vertexCount_) return {};
        const std::uint32_t begin = lists.first[vertex];
        return {lists.arcs.data() + begin, lists.first[vertex + 1] - begin};
    }

    std::uint32_t vertexCount_;
    Lists forward_;
    Lists backward_;
};

}  // namespace routing
