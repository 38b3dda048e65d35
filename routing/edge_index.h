#pragma once

#include <cstdint>
#include <vector>

#include "routing/routing_network.h"

namespace routing {

// A uniform grid over the network's edges. Each edge is filed under every cell its bounding box
// touches; the box is widened by the length of its short segments, the farthest a projection
// onto such a segment can land from it. Query answers every edge whose box meets a window.
class EdgeIndex {
public:
    explicit EdgeIndex(const RoutingNetwork& network);

    // Sorted, distinct ids of the edges whose boxes meet the window.
    std::vector<std::uint32_t> Query(float minLat, float minLon, float maxLat, float maxLon) const;

private:
    struct Bounds {
        float minLat, minLon, maxLat, maxLon;
    };
    std::uint32_t CellX(float lon) const;
    std::uint32_t CellY(float lat) const;

    std::vector<Bounds> bounds_;
    float originLat_ = 0, originLon_ = 0, cellLat_ = 1, cellLon_ = 1;
    std::uint32_t columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> cellStart_;  // per cell, into cellEdges_
    std::vector<std::uint32_t> cellEdges_;
};

}  // namespace routing
