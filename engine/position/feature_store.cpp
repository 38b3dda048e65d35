/*
 * Passes loaded features from a loading thread to matching threads without a lock. The leg list is
 * a plain vector, so other threads may read it only after their acquire load has seen the spare
 * matcher, whose release store follows the last leg.
 */
#include "engine/position/feature_store.h"

#include <stdexcept>

namespace engine {

void FeatureStore::SetFeatureMap(std::shared_ptr<const FeatureMap> map) {
    featureMap_.store(std::move(map), std::memory_order_release);
}

void FeatureStore::AddLegMatcher(MatcherFeatures leg) {
    // A view handed out after completion refers to this very vector, and growing it could move the
    // legs under a reader.
    if (IsComplete()) throw std::logic_error("feature store is already complete");
    legMatchers_.push_back(std::move(leg));
}

void FeatureStore::PublishSpareMatcher(cv::Ptr<cv::DescriptorMatcher> spare) {
    spareMatcher_.store(std::move(spare), std::memory_order_release);
}

bool FeatureStore::HasFeatureMap() const {
    return featureMap_.load(std::memory_order_acquire) != nullptr;
}

bool FeatureStore::IsComplete() const {
    return spareMatcher_.load(std::memory_order_acquire) != nullptr;
}

std::optional<FeatureStore::View> FeatureStore::Complete() const {
    std::shared_ptr<cv::DescriptorMatcher> spare = spareMatcher_.load(std::memory_order_acquire);
    std::shared_ptr<const FeatureMap> map = featureMap_.load(std::memory_order_acquire);
    if (!spare || !map) return std::nullopt;
    // Both stay alive as long as the store: nothing replaces them once published.
    return View{*map, legMatchers_, *spare};
}

}  // namespace engine
