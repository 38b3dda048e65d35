#pragma once
// Finding where a grey radar capture lies on the map: SIFT keypoints inside the radar's disc,
// matched against the current leg's map features, a RANSAC homography from the capture to the
// map and the map point onto which the capture's centre falls.
#include <array>
#include <cstddef>
#include <deque>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <optional>
#include <vector>

#include "engine/position/feature_store.h"
#include "engine/position/map_coordinates.h"
#include "shared/services/ilogger.h"

namespace engine {

// A recorded match result, in the result's frame (map pixels minus 1500).
struct PointResult {
    float X = 0;
    float Y = 0;
};

inline constexpr float kTrackingRadius = 300.0f;
inline constexpr double kRatio = 0.72;
inline constexpr std::size_t kMinimumMatches = 10;
inline constexpr double kRansacThreshold = 5.0;
inline constexpr std::size_t kPointHistoryLimit = 64;

// The SIFT detector every frame of a reader uses (no feature limit, 13 octave layers, contrast
// threshold 0.01, edge threshold 10, sigma 1.6).
cv::Ptr<cv::SIFT> MakeRadarDetector();

// side x side, 8-bit, zero with a filled disc of 255 of radius side/2 centred at (side/2, side/2).
cv::Mat MakeMatchMask(int side);

// The best match of each list whose second best is clearly worse (second x 0.72 > best).
std::vector<cv::DMatch> RatioTest(const std::vector<std::vector<cv::DMatch>>& knnMatches);

// Where the diagonals P0-P2 and P1-P3 cross; the corners' mean when they are (nearly) parallel.
cv::Point2f DiagonalCrossing(const std::array<cv::Point2f, 4>& corners);

// The map point (minus 1500) onto which the homography takes the centre of an image of the
// given size: the crossing of its transformed diagonals. Nothing for an empty homography.
std::optional<MapPoint> MapCentreOf(const cv::Mat& homography, cv::Size imageSize);

class RadarMatcher {
public:
    // The process's first matcher moves OpenCV's parallel loops to the sleeping pool
    // (UseSleepingImageThreads), before any frame runs.
    RadarMatcher(shared::ILog& logger, const FeatureStore& features);

    // The map point (minus 1500 on both axes) under the capture's centre, or nothing. Never throws.
    std::optional<MapPoint> ParseMat(const cv::Mat& grey, int side, int legIndex);

    // The next match runs in tracking mode (around the last recorded point).
    bool IsTracking() const { return isTracking_; }
    void LeaveTracking() { isTracking_ = false; }

    // The points of the latest successful matches, oldest first (at most kPointHistoryLimit).
    const std::deque<PointResult>& PointHistory() const { return pointHistory_; }

private:
    std::optional<MapPoint> Match(const cv::Mat& grey, int side, int legIndex);

    shared::ILog& logger_;
    const FeatureStore& features_;
    cv::Ptr<cv::SIFT> detector_;
    bool isTracking_ = false;
    std::deque<PointResult> pointHistory_;
};

}  // namespace engine
