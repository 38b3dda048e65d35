#pragma once
// A route around the synthetic world's drive loop, as the route editor saves it: stops and
// shape points along the loop, one path and one leg network per leg.
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "contract/records/route_model.h"
#include "tests/engine/synthetic_world.h"

namespace engine::testing {

struct LoopNode {
    std::string Id;
    float Along;  // map pixels along the loop from its start
    bool IsStop;
    bool IsEndOfRoute;
};

struct SyntheticRoute {
    std::shared_ptr<contract::Route> Route;
    std::vector<LoopNode> Nodes;
    // Per leg, its stretch of the loop: [Start, End] in pixels along the loop.
    std::vector<std::pair<float, float>> Legs;
};

// Stops "a" (start), "b", "C" (end of route) and "d", with shape points "p1" and "p2": two legs,
// a..C and C..a through d.
SyntheticRoute MakeLoopRoute(const SyntheticWorld& world);

// The route file's content: Base64 of the route's JSON.
std::string EncodeRouteFile(const contract::Route& route);

contract::Position PositionOf(cv::Point2f mapPixel);

// The loop's points from `from` to `to` pixels along it, one every `step` pixels and at every
// corner between.
std::vector<cv::Point2f> LoopStretch(const std::vector<cv::Point2f>& loop, float from, float to,
                                     float step = 12);

// The heading of a player driving along the loop at `along` pixels (radians, 0 north, clockwise).
double HeadingAlong(const std::vector<cv::Point2f>& loop, float along);

}  // namespace engine::testing
