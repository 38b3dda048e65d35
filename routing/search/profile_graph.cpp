/*
 * Flattens the arcs a profile may travel into two adjacency arrays, one for each search direction.
 * Both public constructors delegate to the private template and differ only in how they walk a
 * vertex's arcs, so they share the same filtering and weighing. Each direction makes its own pass,
 * because a one-way arc belongs in one of the lists and not in the other.
 */
#include "routing/search/profile_graph.h"

namespace routing {

namespace {

// Whether a profile lets a search direction use an arc (`inverted`: the arc runs from B to A).
bool Allowed(std::int16_t direction, bool inverted, bool backward) {
    // Direction 1: only from A to B; 2: only from B to A.
    const bool forwardOnly = direction == 1;
    // The backward search walks against travel, so its test is flipped: on an edge open only from
    // A to B it may step from B to A, an arc it sees as inverted.
    return direction == 0 || (!backward && forwardOnly != inverted) ||
           (backward && forwardOnly == inverted);
}

}  // namespace

template <typename ForEachArc>
ProfileGraph::ProfileGraph(std::uint32_t vertexCount, std::span<const FactorAndSpeed> factors,
                           ForEachArc&& forEachArc)
    : vertexCount_(vertexCount) {
    for (Lists* lists : {&forward_, &backward_}) {
        const bool backward = lists == &backward_;
        lists->first.reserve(std::size_t{vertexCount_} + 1);
        for (std::uint32_t v = 0; v < vertexCount_; ++v) {
            // The arcs of v run from first[v] up to first[v + 1]: vertices with 2, 0 and 3 arcs
            // give 0, 2, 2, 5, where the 5 is pushed after the loop.
            lists->first.push_back(static_cast<std::uint32_t>(lists->arcs.size()));
            forEachArc(v, [&](std::uint32_t /*edgeId*/, std::uint32_t neighbour, bool inverted,
                              float distance, std::uint16_t profile) {
                if (profile >= factors.size() || neighbour >= vertexCount_) return;
                const FactorAndSpeed& factor = factors[profile];
                // Written as a negation so that a NaN factor is dropped too.
                if (!(factor.value > 0) || !Allowed(factor.TravelDirection(), inverted, backward))
                    return;
                lists->arcs.push_back({neighbour, distance * factor.value});
            });
        }
        lists->first.push_back(static_cast<std::uint32_t>(lists->arcs.size()));
        lists->arcs.shrink_to_fit();
    }
}

ProfileGraph::ProfileGraph(const RoutingNetwork& network, std::span<const FactorAndSpeed> factors)
    : ProfileGraph(network.VertexCount(), factors,
                   [&](std::uint32_t vertex, auto&& visit) { network.ForEachArc(vertex, visit); }) {
}

ProfileGraph::ProfileGraph(const SearchGraph& graph, std::span<const FactorAndSpeed> factors)
    : ProfileGraph(graph.VertexCount(), factors, [&](std::uint32_t vertex, auto&& visit) {
          for (const SearchGraph::Arc& arc : graph.Arcs(vertex)) {
              visit(arc.edgeId, arc.neighbour, arc.inverted, arc.distance, arc.profile);
          }
      }) {}

}  // namespace routing
