/*
 * Flattens the network's edge lists into one arc array plus the start position of each vertex's
 * arcs.
 */
#include "routing/search/search_graph.h"

namespace routing {

SearchGraph::SearchGraph(const RoutingNetwork& network) {
    first_.reserve(std::size_t{network.VertexCount()} + 1);
    arcs_.reserve(std::size_t{network.EdgeCount()} * 2);
    for (std::uint32_t v = 0; v < network.VertexCount(); ++v) {
        first_.push_back(static_cast<std::uint32_t>(arcs_.size()));
        network.ForEachArc(v, [&](std::uint32_t edgeId, std::uint32_t neighbour, bool inverted,
                                  float distance, std::uint16_t profile) {
            arcs_.push_back({neighbour, edgeId, distance, profile, inverted});
        });
    }
    // Closes the last vertex's range: vertices with 2, 0 and 3 arcs give 0, 2, 2, 5.
    first_.push_back(static_cast<std::uint32_t>(arcs_.size()));
}

}  // namespace routing
