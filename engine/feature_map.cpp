#include "engine/feature_map.h"

namespace engine {

cv::Ptr<cv::DescriptorMatcher> MakeBruteForceMatcher() { return cv::BFMatcher::create(cv::NORM_L2, false); }

MatcherFeatures MakeMatcherFeatures(FeatureMap subset) {
    MatcherFeatures features;
    features.Matcher = MakeBruteForceMatcher();
    // The matcher only reads its training set, so it shares the subset's rows instead of
    // holding a second copy of them.
    features.Matcher->add(std::vector<cv::Mat>{subset.Descriptors});
    features.Keypoints = std::move(subset.Keypoints);
    features.Descriptors = std::move(subset.Descriptors);
    return features;
}

}  // namespace engine
