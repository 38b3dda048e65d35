#pragma once
// The loaded map features of one position reader: the whole map's features, each route leg's
// share of them and the spare matcher. Loading may run while frames already ask for a match;
// the spare matcher is published last and a reader that sees it sees the complete store.
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "engine/position/feature_map.h"

namespace engine {

class FeatureStore {
public:
    // What a match reads once the store is complete.
    struct View {
        const FeatureMap& Map;
        const std::vector<MatcherFeatures>& LegMatchers;
        cv::DescriptorMatcher& SpareMatcher;
    };

    // Loading, in this order: the map, each leg's matcher, then the spare matcher.
    void SetFeatureMap(std::shared_ptr<const FeatureMap> map);
    void AddLegMatcher(MatcherFeatures leg);
    void PublishSpareMatcher(cv::Ptr<cv::DescriptorMatcher> spare);

    bool HasFeatureMap() const;
    bool IsComplete() const;
    // Valid while the store lives; nothing is changed after completion.
    std::optional<View> Complete() const;

private:
    std::atomic<std::shared_ptr<const FeatureMap>> featureMap_;
    std::vector<MatcherFeatures> legMatchers_;
    std::atomic<std::shared_ptr<cv::DescriptorMatcher>> spareMatcher_;
};

}  // namespace engine
