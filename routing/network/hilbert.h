#pragma once

#include <cstdint>
#include <vector>

#include "routing/network/routing_network.h"

namespace routing {

// Vertex search over a network whose vertices are sorted along a Hilbert curve (as databases
// built from map data are). It repeats the order in which the routing library visits the vertices
// of a search box, which decides between equally near edges.
class HilbertVertexOrder {
public:
    static constexpr std::int64_t kSteps = 1 << 15;

    explicit HilbertVertexOrder(const RoutingNetwork& network);

    static std::int64_t Distance(float latitude, float longitude);

    // Whether the vertices are in curve order; only then does Ranges() apply.
    bool Sorted() const { return sorted_; }

    // A run of vertex ids [first, first + count) visited from the last to the first.
    struct Range {
        std::uint32_t first;
        std::uint32_t count;
    };
    // The runs the search over the box visits, in visiting order. Vertices outside every run are
    // not found at all.
    std::vector<Range> Ranges(float minLat, float minLon, float maxLat, float maxLon) const;

private:
    bool SearchOne(std::int64_t hilbert, std::uint32_t vertex1, std::uint32_t vertex2,
                   std::uint32_t& vertex, std::uint32_t& count) const;
    bool SearchRange(std::int64_t minHilbert, std::int64_t maxHilbert, std::uint32_t vertex1,
                     std::uint32_t vertex2, std::uint32_t& vertex, std::uint32_t& count) const;

    std::vector<std::int64_t> distances_;
    bool sorted_ = true;
};

}  // namespace routing
