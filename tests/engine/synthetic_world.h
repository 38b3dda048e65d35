#pragma once
// A made-up game world for the position engine's tests: a textured 3000 x 3000 map image with
// roads and labels, a drive loop along its roads, the map's SIFT features near that loop, and
// the game window's client area with the radar showing the map around a player.
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "engine/position/feature_map.h"
#include "platform/desktop/window_capture.h"

namespace engine::testing {

struct SyntheticWorld {
    cv::Mat Map;                                  // 3000 x 3000, 8-bit grey
    std::vector<std::vector<cv::Point2f>> Roads;  // every road as a polyline in map pixels
    std::vector<cv::Point2f> Loop;                // the drive loop (closed: last point == first)
    cv::Rect FeatureRegion;                       // where the map's features were taken
};

// The world of a seed; the same seed gives the same world. The drive loop runs around the
// map's centre, about 600 pixels across.
SyntheticWorld MakeWorld(std::uint32_t seed = 7);

// The one world the tests of a process share (built on first use).
const SyntheticWorld& SharedWorld();

// SIFT features of the map inside `region`, in map pixels.
FeatureMap ComputeMapFeatures(const cv::Mat& map, cv::Rect region);

// The shared world's features (computed on first use).
const FeatureMap& SharedWorldFeatures();

// The radar as the game draws it: a side x side grey square showing the map north-up at one
// map pixel per screen pixel, centred on `player`, with the player's arrow in the middle and
// the game scene outside the disc.
cv::Mat RenderRadar(const cv::Mat& map, cv::Point2f player, int side, double headingRadians = 0);

// The game window's client area (width x height, 0xAARRGGBB) with the radar at the bottom
// left where the game draws it for that client size.
platform::CapturedImage RenderClientArea(const cv::Mat& map, cv::Point2f player, int width = 1920,
                                         int height = 1080, double headingRadians = 0);

// The radar square alone, as pixels to draw at the square's place in the client area.
platform::CapturedImage RenderRadarPixels(const cv::Mat& map, cv::Point2f player, int side,
                                          double headingRadians = 0);

// A client area showing a menu: no radar, flat colours and a little text.
platform::CapturedImage RenderMenuScreen(int width = 1920, int height = 1080);

// The features as the service delivers the features file: Base64 text of the JSON of a
// FeatureRendered.
std::string EncodeFeatureFile(const FeatureMap& features);

// A point `distance` pixels along the polyline from its start (clamped to its end).
cv::Point2f PointAlong(const std::vector<cv::Point2f>& polyline, float distance);
float PolylineLength(const std::vector<cv::Point2f>& polyline);

}  // namespace engine::testing
