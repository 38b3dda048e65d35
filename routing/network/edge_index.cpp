/*
 * Builds a grid over the boxes of the network's edges and maps coordinates to its cells. The
 * constructor works in a fixed order: one box per edge, then the grid's origin and cell size from
 * the union of the boxes, then the per-cell edge lists. CellX and CellY depend on that size, so
 * they are called only once it is set. Query uses the same two methods.
 */
#include "routing/network/edge_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "routing/network/geo.h"

namespace routing {

namespace {
// Segments shorter than this are projected on a longer line (see geo::ProjectOnSegment), which
// can land up to the segment's own length away from it; a margin covers float differences.
constexpr float kShortSegment = 60.0f;
constexpr float kSlack = 1e-5f;
}  // namespace

EdgeIndex::EdgeIndex(const RoutingNetwork& network) {
    const std::uint32_t edgeCount = network.EdgeCount();
    bounds_.reserve(edgeCount);
    Bounds all{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    std::vector<Coordinate> polyline;
    for (std::uint32_t e = 0; e < edgeCount; ++e) {
        const EdgeView edge = network.GetEdge(e);
        polyline.clear();
        polyline.push_back(network.GetVertex(edge.from).value_or(Coordinate{}));
        polyline.insert(polyline.end(), edge.shape.begin(), edge.shape.end());
        polyline.push_back(network.GetVertex(edge.to).value_or(Coordinate{}));
        Bounds b{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        float widen = 0;
        for (std::size_t i = 0; i < polyline.size(); ++i) {
            const Coordinate p = polyline[i];
            b.minLat = std::min(b.minLat, p.latitude), b.maxLat = std::max(b.maxLat, p.latitude);
            b.minLon = std::min(b.minLon, p.longitude), b.maxLon = std::max(b.maxLon, p.longitude);
            // The margin is a length in planar degrees, like the end test in geo.cpp, though the
            // choice of segment is made in metres. The longest short segment widens the whole box.
            if (i > 0 && geo::DistanceEstimateInMeter(polyline[i - 1], p) < kShortSegment) {
                const float dLat = p.latitude - polyline[i - 1].latitude;
                const float dLon = p.longitude - polyline[i - 1].longitude;
                widen = std::max(widen, std::sqrt(dLat * dLat + dLon * dLon));
            }
        }
        widen += kSlack;
        b = {b.minLat - widen, b.minLon - widen, b.maxLat + widen, b.maxLon + widen};
        bounds_.push_back(b);
        all = {std::min(all.minLat, b.minLat), std::min(all.minLon, b.minLon),
               std::max(all.maxLat, b.maxLat), std::max(all.maxLon, b.maxLon)};
    }
    // Returning here leaves cellEdges_ empty, which sends Query to its linear scan over bounds_.
    // The edge count needs its own test: with no boxes the spans are negative and would pass the
    // limits, and the cell size divides by the count.
    if (edgeCount == 0 || !(all.maxLat - all.minLat < 1000) || !(all.maxLon - all.minLon < 1000)) {
        return;  // empty (or absurd) network: one cell
    }
    // Roughly one edge per cell.
    const double spanLat = std::max(1e-6, static_cast<double>(all.maxLat) - all.minLat);
    const double spanLon = std::max(1e-6, static_cast<double>(all.maxLon) - all.minLon);
    // Spans of 2 by 8 degrees with 64 edges give sqrt(16 / 64) = 0.5 degrees, so 4 rows and 16
    // columns. The caps below keep a very thin network from asking for a huge number of cells on
    // one axis.
    const double cell = std::sqrt(spanLat * spanLon / edgeCount);
    columns_ = static_cast<std::uint32_t>(std::clamp(std::ceil(spanLon / cell), 1.0, 2048.0));
    rows_ = static_cast<std::uint32_t>(std::clamp(std::ceil(spanLat / cell), 1.0, 2048.0));
    originLat_ = all.minLat;
    originLon_ = all.minLon;
    cellLat_ = static_cast<float>(spanLat / rows_);
    cellLon_ = static_cast<float>(spanLon / columns_);

    cellStart_.assign(std::size_t{columns_} * rows_ + 1, 0);
    const auto forEachCell = [&](const Bounds& b, auto&& visit) {
        for (std::uint32_t y = CellY(b.minLat); y <= CellY(b.maxLat); ++y) {
            for (std::uint32_t x = CellX(b.minLon); x <= CellX(b.maxLon); ++x)
                visit(std::size_t{y} * columns_ + x);
        }
    };
    // Counts go one place ahead so that the running sum turns them into starts: counts 2, 0, 3
    // become 0, 2, 2, 5, the last being the total.
    for (const Bounds& b : bounds_) forEachCell(b, [&](std::size_t c) { ++cellStart_[c + 1]; });
    for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellEdges_.resize(cellStart_.back());
    // Write cursors are a copy, because cellStart_ must keep the starts for Query.
    std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::uint32_t e = 0; e < edgeCount; ++e) {
        forEachCell(bounds_[e], [&](std::size_t c) { cellEdges_[fill[c]++] = e; });
    }
}

std::uint32_t EdgeIndex::CellX(float lon) const {
    const float x = std::floor((lon - originLon_) / cellLon_);
    // Values before the grid, and NaN, go to cell 0. Values past the end are capped before the
    // cast, since converting a float that does not fit the integer type is undefined.
    if (!(x > 0)) return 0;
    return x >= static_cast<float>(columns_ - 1) ? columns_ - 1 : static_cast<std::uint32_t>(x);
}

std::uint32_t EdgeIndex::CellY(float lat) const {
    const float y = std::floor((lat - originLat_) / cellLat_);
    if (!(y > 0)) return 0;
    return y >= static_cast<float>(rows_ - 1) ? rows_ - 1 : static_cast<std::uint32_t>(y);
}

}  // namespace routing
