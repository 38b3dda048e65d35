#pragma once
// SIFT features of the map image (points in map pixels) and the subsets of them that lie near
// a route leg.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace engine {

// Keypoints with their descriptors: row i of Descriptors (n x 128, CV_32FC1) describes
// keypoint i. Also the form of every subset taken from it, which keeps the map's order.
struct FeatureMap {
    std::vector<cv::KeyPoint> Keypoints;
    cv::Mat Descriptors;
};

// One leg's features and a brute-force matcher trained with their descriptors.
struct MatcherFeatures {
    cv::Ptr<cv::DescriptorMatcher> Matcher;
    std::vector<cv::KeyPoint> Keypoints;
    cv::Mat Descriptors;
};

// A brute-force L2 matcher without cross-check.
cv::Ptr<cv::DescriptorMatcher> MakeBruteForceMatcher();

// A leg's matcher, trained with the subset's descriptors (read-only, shared with the subset).
MatcherFeatures MakeMatcherFeatures(FeatureMap subset);

}  // namespace engine
