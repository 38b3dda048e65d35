#pragma once

#include <cstdint>
#include <vector>

#include "routing/network/routing_network.h"

namespace routing {

// A uniform grid over the network's edges. Each edge is filed under every cell its bounding box
// touches; the box is widened by the length of its short segments, the farthest a projection
// onto such a segment can land from it. Query answers every edge whose box meets a window.
class EdgeIndex {
public:
    explicit EdgeIndex(const RoutingNetwork& network);

    // Calls visit(edgeId) for each edge whose box meets the window; an edge can come more than
    // once.
    template <typename Visit>
    void Query(float minLat, float minLon, float maxLat, float maxLon, Visit&& visit) const {
        const auto meets = [&](const Bounds& b) {
            return b.minLat <= maxLat && b.maxLat >= minLat && b.minLon <= maxLon &&
                   b.maxLon >= minLon;
        };
        if (cellEdges_.empty()) {
            for (std::uint32_t e = 0; e < bounds_.size(); ++e) {
                if (meets(bounds_[e])) visit(e);
            }
            return;
        }
        for (std::uint32_t y = CellY(minLat); y <= CellY(maxLat); ++y) {
            for (std::uint32_t x = CellX(minLon); x <= CellX(maxLon); ++x) {
                const std::size_t c = std::size_t{y} * columns_ + x;
                for (std::uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
                    if (meets(bounds_[cellEdges_[i]])) visit(cellEdges_[i]);
                }
            }
        }
    }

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
