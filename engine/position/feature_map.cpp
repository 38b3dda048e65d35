/*
 * Builds the matcher and each leg's share of the map's features, copying the keypoints but leaving
 * the descriptors in the map, addressed by row number.
 */
#include "engine/position/feature_map.h"

#include <stdexcept>
#include <string>

namespace engine {

cv::Ptr<cv::DescriptorMatcher> MakeBruteForceMatcher() {
    return cv::BFMatcher::create(cv::NORM_L2, false);
}

MatcherFeatures MakeMatcherFeatures(const FeatureMap& map, std::vector<int> rows) {
    MatcherFeatures features;
    features.Keypoints.reserve(rows.size());
    for (int row : rows) {
        // Both sizes are tested because they can differ: with 10 keypoints and 8 descriptor rows,
        // row 8 throws.
        if (row < 0 || static_cast<std::size_t>(row) >= map.Keypoints.size() ||
            row >= map.Descriptors.rows) {
            throw std::out_of_range("the map has no feature " + std::to_string(row));
        }
        features.Keypoints.push_back(map.Keypoints[static_cast<std::size_t>(row)]);
    }
    features.Rows = std::move(rows);
    return features;
}

}  // namespace engine
