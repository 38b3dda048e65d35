#pragma once

#include <string>
#include <vector>

#include "routing/network/coordinate.h"

namespace routing {

// A calculated route: its shape from the source's snapped point to the target's, and its length
// (metres) and travel time (seconds) as the profile sees them.
struct Route {
    std::string profile;
    std::vector<Coordinate> shape;
    float totalDistance = 0;
    float totalTime = 0;
};

}  // namespace routing
