#pragma once

#include <cstdint>

namespace routing {

// A point snapped onto an edge: the query coordinate as given, the edge, and the position along
// the edge from its stored vertex A (0) to vertex B (65535).
struct RouterPoint {
    float latitude = 0;
    float longitude = 0;
    std::uint32_t edgeId = 0;
    std::uint16_t offset = 0;

    static constexpr std::uint16_t kMaxOffset = 65535;
    bool IsVertex() const { return offset == 0 || offset == kMaxOffset; }
};

}  // namespace routing
