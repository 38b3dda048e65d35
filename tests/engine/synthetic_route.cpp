/*
 * Builds a test route that follows the closed loop of a synthetic world. MakeLoopRoute places
 * nodes at fixed distances along the loop, then samples each leg with LoopStretch and stores the
 * points twice, as a path and as a serialized leg network. PositionOf turns map pixels into
 * latitude and longitude on the way. Distances are in map pixels from the loop's first point
 * throughout.
 */
#include "tests/engine/synthetic_route.h"

#include <algorithm>
#include <cmath>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/position/map_coordinates.h"
#include "routing/network/leg_network.h"

namespace engine::testing {

// MapToLatLon is given offsets from the map's centre, so the centre is subtracted from the pixel
// first.
contract::Position PositionOf(cv::Point2f mapPixel) {
    LatLon ll = MapToLatLon({mapPixel.x - kMapCentre, mapPixel.y - kMapCentre});
    return {ll.Latitude, ll.Longitude};
}

// From 0 to 30 with step 12 and a corner at 20, the marks are 0, 12, 24, 20 and 30, sorted to 0,
// 12, 20, 24, 30. The step must be above zero or the first loop never ends.
std::vector<cv::Point2f> LoopStretch(const std::vector<cv::Point2f>& loop, float from, float to,
                                     float step) {
    std::vector<float> marks;
    for (float s = from; s < to; s += step) marks.push_back(s);
    float corner = 0;
    for (std::size_t i = 1; i + 1 < loop.size(); ++i) {
        corner += static_cast<float>(cv::norm(loop[i] - loop[i - 1]));
        // The strict comparison keeps a corner that lies exactly on either end from being added a
        // second time.
        if (corner > from && corner < to) marks.push_back(corner);
    }
    marks.push_back(to);
    std::sort(marks.begin(), marks.end());
    std::vector<cv::Point2f> points;
    for (float s : marks) points.push_back(PointAlong(loop, s));
    return points;
}

// The direction is taken from a chord of 15 pixels. Image y grows downwards, so a.y - b.y is the
// northward part, and passing the eastward part first makes the angle run clockwise from north.
double HeadingAlong(const std::vector<cv::Point2f>& loop, float along) {
    cv::Point2f a = PointAlong(loop, along), b = PointAlong(loop, along + 15);
    return std::atan2(static_cast<double>(b.x - a.x), static_cast<double>(a.y - b.y));
}

SyntheticRoute MakeLoopRoute(const SyntheticWorld& world) {
    const float length = PolylineLength(world.Loop);
    SyntheticRoute result;
    result.Nodes = {{"a", 0, true, false},   {"p1", 300, false, false},  {"b", 700, true, false},
                    {"C", 1100, true, true}, {"p2", 1400, false, false}, {"d", 1800, true, false}};
    // The first leg ends where node "C" lies, at 1100. The second runs to the loop's full length,
    // about 2327, which is the position of "a" again because the loop is closed.
    result.Legs = {{0.0f, 1100.0f}, {1100.0f, length}};

    auto route = std::make_shared<contract::Route>();
    route->Name = "7";
    for (std::size_t i = 0; i < result.Nodes.size(); ++i) {
        const LoopNode& n = result.Nodes[i];
        auto node = std::make_shared<contract::Node>();
        node->Id = n.Id;
        node->Index = static_cast<std::int32_t>(i);
        node->Position = PositionOf(PointAlong(world.Loop, n.Along));
        if (n.IsStop) {
            node->Stop = std::make_shared<contract::Stop>();
            node->Stop->IsEndOfRoute = n.IsEndOfRoute;
        }
        route->Nodes->push_back(node);
    }
    // A leg is keyed by the node it ends at, and its path and road share that key. The order must
    // match result.Legs.
    const char* keys[] = {"C", "a"};
    for (std::size_t leg = 0; leg < result.Legs.size(); ++leg) {
        auto path = std::make_shared<contract::Path>();
        path->Key = keys[leg];
        path->Coordinates = contract::MakeList<std::optional<contract::Position>>();
        std::vector<routing::Coordinate> shape;
        for (cv::Point2f p :
             LoopStretch(world.Loop, result.Legs[leg].first, result.Legs[leg].second)) {
            contract::Position position = PositionOf(p);
            path->Coordinates->push_back(position);
            // The network is built from the same points as the path, narrowed to float, so both
            // describe one line.
            shape.push_back(
                {static_cast<float>(position.Latitude), static_cast<float>(position.Longitude)});
        }
        route->Paths->push_back(path);
        auto road = std::make_shared<contract::Road>();
        road->Key = keys[leg];
        road->Data = routing::BuildLegNetwork(shape).Serialize();
        route->Roads->push_back(road);
    }
    result.Route = route;
    return result;
}

std::string EncodeRouteFile(const contract::Route& route) {
    return contract::EncodeBase64(contract::ToJson(route));
}

}  // namespace engine::testing
