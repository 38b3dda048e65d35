#pragma once

#include <optional>

namespace routing {

// A point in single-precision degrees, as the router database stores it.
struct Coordinate {
    float latitude = 0;
    float longitude = 0;
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

}  // namespace routing
