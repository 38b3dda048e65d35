#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "routing/network/edge_index.h"
#include "routing/network/hilbert.h"
#include "routing/network/routing_network.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/router_point.h"

namespace routing {

// Snaps points onto the nearest usable edge of a network, with the candidate rules of the routing
// library (edges reached from a vertex inside the search box, vertices first, then shape points
// and segment projections inside a shrinking filter box), found through an index over edges.
class Resolver {
public:
    explicit Resolver(const RoutingNetwork& network);

    // The router point on the nearest edge whose profile has a positive factor, or nullopt when no
    // such edge lies within `searchDistance` metres.
    std::optional<RouterPoint> Resolve(float latitude, float longitude, float searchDistance,
                                       std::span<const FactorAndSpeed> factors) const;

private:
    // Per-query marks over vertices and edges, reused between queries (one set per thread at a
    // time).
    struct Scratch {
        std::uint32_t generation = 0;
        std::vector<std::uint32_t> nearEdge;
        std::vector<std::uint32_t> checkedEdge;
        std::vector<std::uint32_t> candidate;
    };
    std::unique_ptr<Scratch> TakeScratch() const;
    void ReturnScratch(std::unique_ptr<Scratch> scratch) const;

    const RoutingNetwork& network_;
    EdgeIndex index_;
    HilbertVertexOrder order_;
    mutable std::mutex scratchMutex_;
    mutable std::vector<std::unique_ptr<Scratch>> scratchPool_;
};

}  // namespace routing
