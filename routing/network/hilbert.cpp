/*
 * Numbers the vertices along a Hilbert curve and turns a search box into runs of vertex ids. The
 * constructor stores one curve number per vertex and notes whether they ascend. Ranges lists the
 * curve cells of the box, sorts them, merges neighbours and looks up each group by bisection, with
 * SearchOne for a single cell and SearchRange for several. Each lookup starts where the previous
 * one ended, which works because both the cells and the vertices ascend. The searches therefore
 * need a sorted network.
 */
#include "routing/network/hilbert.h"

#include <algorithm>

namespace routing {

namespace {

// Goes from the largest quadrant to the smallest, adding the s * s cells of each quadrant passed
// before this one. `n` must be a power of two. For n = 4, x = 3, y = 0, the first step adds 4 * 3
// = 12 and the second 3, giving 15, the curve's last cell.
std::int64_t XyToDistance(std::int64_t n, std::int64_t x, std::int64_t y) {
    std::int64_t d = 0;
    for (std::int64_t s = n / 2; s > 0; s /= 2) {
        const std::int64_t rx = (x & s) > 0 ? 1 : 0;
        const std::int64_t ry = (y & s) > 0 ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                // Flips and swaps the axes so that the next level sees the curve in its standard
                // orientation. The values may turn negative, but later steps read only lower bits,
                // which stay correct.
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

// Curve cells covering the box (one cell more on each side), walked in float steps.
std::vector<std::int64_t> CellsOfBox(float minLat, float minLon, float maxLat, float maxLon) {
    const float deltaLat = 180.0f / HilbertVertexOrder::kSteps;
    const float deltaLon = 360.0f / HilbertVertexOrder::kSteps;
    // The extra cell makes up for steps that start at the box's edge rather than at a cell border,
    // and for the loops stopping short of the maximum.
    minLat = std::max(minLat - deltaLat, -90.0f);
    minLon = std::max(minLon - deltaLon, -180.0f);
    maxLat = std::min(maxLat + deltaLat, 90.0f);
    maxLon = std::min(maxLon + deltaLon, 180.0f);
    std::vector<std::int64_t> cells;
    // The position builds up by repeated float addition, so its rounding can decide which cell a
    // step falls in.
    for (float lat = minLat; lat < maxLat; lat = lat + deltaLat) {
        for (float lon = minLon; lon < maxLon; lon = lon + deltaLon) {
            cells.push_back(HilbertVertexOrder::Distance(lat, lon));
            if (cells.size() > 1'000'000) return cells;  // a box this large finds everything anyway
        }
    }
    return cells;
}

}  // namespace

HilbertVertexOrder::HilbertVertexOrder(const RoutingNetwork& network) {
    distances_.reserve(network.VertexCount());
    for (std::uint32_t v = 0; v < network.VertexCount(); ++v) {
        const auto coordinate = network.GetVertex(v);
        if (!coordinate) {
            sorted_ = false;
            // The placeholder keeps distances_ indexed by vertex id.
            distances_.push_back(0);
            continue;
        }
        distances_.push_back(Distance(coordinate->latitude, coordinate->longitude));
        if (v > 0 && distances_[v] < distances_[v - 1]) sorted_ = false;
    }
}

std::int64_t HilbertVertexOrder::Distance(float latitude, float longitude) {
    // Cells of the curve; coordinates outside the globe go to its edge cells.
    const auto cell = [](double fraction) {
        const double scaled = fraction * kSteps;
        if (!(scaled > 0)) return std::int64_t{0};
        // Latitude 90 scales to exactly 32768, one past the last cell, and is pulled back to
        // 32767. The test above also sends NaN to cell 0.
        return scaled >= kSteps ? kSteps - 1 : static_cast<std::int64_t>(scaled);
    };
    const std::int64_t x = cell((static_cast<double>(longitude) + 180.0) / 360.0);
    const std::int64_t y = cell((static_cast<double>(latitude) + 90.0) / 180.0);
    return XyToDistance(kSteps, x, y);
}

std::vector<HilbertVertexOrder::Range> HilbertVertexOrder::Ranges(float minLat, float minLon,
                                                                  float maxLat,
                                                                  float maxLon) const {
    std::vector<Range> ranges;
    const auto vertexCount = static_cast<std::uint32_t>(distances_.size());
    // Without vertices, vertexCount - 1 below would wrap around.
    if (vertexCount == 0) return ranges;
    std::vector<std::int64_t> targets =
        CellsOfBox(std::max(minLat, -90.0f), std::max(minLon, -180.0f), std::min(maxLat, 90.0f),
                   std::min(maxLon, 180.0f));
    std::sort(targets.begin(), targets.end());
    std::size_t targetIdx = 0;
    std::uint32_t vertex1 = 0;
    const std::uint32_t vertex2 = vertexCount - 1;
    while (targetIdx < targets.size() && vertex1 < vertexCount) {
        // Merge consecutive cell numbers into one range.
        const std::int64_t distance = targets[targetIdx];
        std::int64_t upper = distance;
        // Duplicates are absorbed too, since they also satisfy the test: 5, 6, 6, 9 gives the
        // group 5 to 6 and then 9 alone.
        while (targetIdx < targets.size() - 1 && targets[targetIdx + 1] <= upper + 1) {
            upper = targets[++targetIdx];
        }
        std::uint32_t vertex = 0;
        std::uint32_t count = 0;
        const bool found = distance == upper
                               ? SearchOne(distance, vertex1, vertex2, vertex, count)
                               : SearchRange(distance, upper, vertex1, vertex2, vertex, count);
        if (found) {
            if (count > 0) ranges.push_back({vertex, count});
            // Applies for an empty result as well: the search then reports where it closed in, and
            // later, larger cells can start from there.
            vertex1 = vertex + count;
        }
        ++targetIdx;
    }
    return ranges;
}

bool HilbertVertexOrder::SearchOne(std::int64_t hilbert, std::uint32_t vertex1,
                                   std::uint32_t vertex2, std::uint32_t& vertex,
                                   std::uint32_t& count) const {
    const auto lastVertex = static_cast<std::uint32_t>(distances_.size() - 1);
    std::int64_t hilbert1 = distances_[vertex1];
    std::int64_t hilbert2 = distances_[vertex2];
    // Walks outwards until the number changes, and keeps the vertex where it changed. With numbers
    // 3, 7, 7, 9 and target 7 the run is all four vertices. A run can thus hold vertices of other
    // cells and overlap the run before it.
    const auto runAround = [&](std::uint32_t at, std::int64_t h) {
        std::uint32_t lower = at;
        while (h == hilbert) {
            if (lower == 0) break;
            --lower;
            h = distances_[lower];
        }
        std::uint32_t upperVertex = at;
        h = distances_[upperVertex];
        while (h == hilbert) {
            if (upperVertex >= lastVertex) break;
            ++upperVertex;
            h = distances_[upperVertex];
        }
        vertex = lower;
        count = upperVertex - lower + 1;
    };
    while (vertex1 <= vertex2) {
        if (hilbert1 == hilbert) {
            runAround(vertex1, hilbert1);
            return true;
        }
        if (hilbert2 == hilbert) {
            runAround(vertex2, hilbert2);
            return true;
        }
        // The middle is kept as a bound rather than skipped, so the window never shrinks below two
        // neighbours by itself. This test ends the loop when the cell has no vertex, and returns
        // true so that Ranges can use the position.
        if (hilbert1 == hilbert2 || vertex1 == vertex2 || vertex1 == vertex2 - 1) {
            vertex = vertex1;
            count = 0;
            return true;
        }
        const std::uint32_t middle = vertex1 + (vertex2 - vertex1) / 2;
        const std::int64_t hilbertMiddle = distances_[middle];
        if (hilbert <= hilbertMiddle) {
            vertex2 = middle;
            hilbert2 = hilbertMiddle;
        } else {
            vertex1 = middle;
            hilbert1 = hilbertMiddle;
        }
    }
    vertex = vertex1;
    count = 0;
    return false;
}

// Bisects until the middle vertex lies strictly inside the range, then finds the lowest cell in
// the left half and the highest in the right. With numbers 2, 5, 5, 8, 12 and range 4 to 9, the
// middle is vertex 2. The minimum rises from 4 to 5, the maximum falls from 9 to 8, and the run is
// vertices 1 to 3.
bool HilbertVertexOrder::SearchRange(std::int64_t minHilbert, std::int64_t maxHilbert,
                                     std::uint32_t vertex1, std::uint32_t vertex2,
                                     std::uint32_t& vertex, std::uint32_t& count) const {
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    const auto lastVertex = static_cast<std::uint32_t>(distances_.size() - 1);
    std::int64_t hilbert1 = distances_[vertex1];
    std::int64_t hilbert2 = distances_[vertex2];
    // Binary search for a vertex with exactly `target` between two vertices; kNone when absent.
    // The bounds stay narrowed for the next try, as the routing library's search leaves them.
    const auto find = [&](std::uint32_t& low, std::uint32_t& high, std::int64_t target) {
        if (distances_[low] == target) return low;
        if (distances_[high] == target) return high;
        while (low <= high) {
            const std::uint32_t middle = low + (high - low) / 2;
            const std::int64_t h = distances_[middle];
            if (h > target) {
                high = middle;
            } else if (h < target) {
                low = middle;
            } else {
                return middle;
            }
            if (low == high || low == high - 1) break;
        }
        return kNone;
    };
    while (vertex1 <= vertex2) {
        const std::uint32_t vertexMiddle = vertex1 + (vertex2 - vertex1) / 2;
        const std::int64_t hilbertMiddle = distances_[vertexMiddle];
        if (maxHilbert <= hilbertMiddle) {
            vertex2 = vertexMiddle;
            hilbert2 = hilbertMiddle;
        } else if (minHilbert >= hilbertMiddle) {
            vertex1 = vertexMiddle;
            hilbert1 = hilbertMiddle;
        } else {
            std::uint32_t minLow = vertex1;
            std::uint32_t minHigh = vertexMiddle;
            std::uint32_t minVertex = kNone;
            while (minVertex == kNone) {
                minVertex = find(minLow, minHigh, minHilbert);
                if (minVertex == kNone) {
                    // No vertex has this number, so the next one up is tried within the bounds
                    // already narrowed.
                    ++minHilbert;
                    if (minHilbert == maxHilbert) {
                        vertex = vertex1;
                        count = 0;
                        return true;
                    }
                }
            }
            std::uint32_t maxLow = vertexMiddle;
            std::uint32_t maxHigh = vertex2;
            std::uint32_t maxVertex = kNone;
            while (maxVertex == kNone) {
                maxVertex = find(maxLow, maxHigh, maxHilbert);
                if (maxVertex == kNone) {
                    --maxHilbert;
                    // The range has shrunk to the one number already found, so its vertex serves
                    // for both ends. The walk below still extends the run over equal numbers.
                    if (minHilbert == maxHilbert) {
                        maxVertex = minVertex;
                    }
                }
            }
            // Several vertices can share a cell and the search may hit one in the middle, so both
            // ends are pushed out to the full run.
            std::uint32_t lower = minVertex;
            while (lower != 0 && distances_[lower - 1] == minHilbert) --lower;
            std::uint32_t upper = maxVertex;
            while (upper != lastVertex && distances_[upper + 1] == maxHilbert) ++upper;
            vertex = lower;
            count = upper - lower + 1;
            return true;
        }
        // No middle fell strictly inside the range. The upper neighbour is tested against it;
        // failing that, vertex1 is returned as a run of one without such a test.
        if (hilbert1 == hilbert2 || vertex1 == vertex2 || vertex1 == vertex2 - 1) {
            if (vertex1 == vertex2 - 1) {
                const std::int64_t h = distances_[vertex2];
                if (minHilbert <= h && h <= maxHilbert) {
                    vertex = vertex2;
                    count = 1;
                    return true;
                }
            }
            vertex = vertex1;
            count = 1;
            return true;
        }
    }
    vertex = vertex1;
    count = 0;
    return false;
}

}  // namespace routing
