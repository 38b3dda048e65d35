#pragma once
// SIFT features of the map image (points in map pixels) and the subsets of them that lie near
// a route leg.
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

namespace engine {

// Keypoints with their descriptors: row i of Descriptors (n x 128, CV_32FC1) describes
// keypoint i. Also the form of every subset taken from it, which keeps the map's order.
struct FeatureMap {
    std::vector<cv::KeyPoint> Keypoints;
    cv::Mat Descriptors;
};

// One leg's features: their rows of the whole map (ascending) and their keypoints, keypoint j
// that of row Rows[j]. The leg's search runs over those rows of the map's descriptor matrix,
// which the leg does not copy.
struct MatcherFeatures {
    std::vector<int> Rows;
    std::vector<cv::KeyPoint> Keypoints;
};

// A brute-force L2 matcher without cross-check.
cv::Ptr<cv::DescriptorMatcher> MakeBruteForceMatcher();

// The leg of the map's features at `rows` (ascending, as the distance filters select them).
MatcherFeatures MakeMatcherFeatures(const FeatureMap& map, std::vector<int> rows);

}  // namespace engine
