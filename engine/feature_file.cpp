#include "engine/feature_file.h"

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/base64.h"
#include "contract/json.h"
#include "engine/text_file_source.h"

namespace engine {
namespace {

constexpr std::size_t kLength = contract::FeatureRendered::kDescriptorLength;

void RequireMembers(bool hasKeypoints, bool hasDescriptors) {
    if (!hasKeypoints) throw std::invalid_argument("the feature set has no keypoints");
    if (!hasDescriptors) throw std::invalid_argument("the feature set has no descriptors");
}

void RequireRowPerKeypoint(std::size_t values, std::size_t keypoints) {
    if (values != keypoints * kLength) {
        throw std::invalid_argument("the feature set holds " + std::to_string(values) + " descriptor values for " +
                                    std::to_string(keypoints) + " keypoints");
    }
}

cv::Mat MakeDescriptorMatrix(std::size_t keypoints) {
    cv::Mat matrix;
    matrix.create(static_cast<int>(keypoints), static_cast<int>(kLength), CV_32FC1);
    return matrix;
}

cv::KeyPoint ToKeyPoint(const contract::MKeyPoint& k) {
    return cv::KeyPoint(cv::Point2f(k.Point.X, k.Point.Y), k.Size, k.Angle, k.Response, k.Octave, k.ClassId);
}

// The keypoints as they are read.
class KeypointColumn final : public contract::ElementSink<contract::MKeyPoint> {
public:
    void Null() override {
        present_ = false;
        keypoints_.clear();
    }
    void Start() override {
        present_ = true;
        keypoints_.clear();
    }
    void Append(std::span<const contract::MKeyPoint> elements) override {
        for (const contract::MKeyPoint& k : elements) keypoints_.push_back(ToKeyPoint(k));
    }
    // Before the descriptor matrix is made (the set lists its keypoints first), so that the
    // copy never meets it.
    void End() override { keypoints_.shrink_to_fit(); }

    bool Present() const { return present_; }
    std::vector<cv::KeyPoint>& Keypoints() { return keypoints_; }

private:
    bool present_ = false;
    std::vector<cv::KeyPoint> keypoints_;
};

// The descriptor values as they are read: straight into a matrix of a row per keypoint when the
// keypoints came first, as they do in the service's files; otherwise, or when more values come
// than it holds, gathered and copied into the matrix at the end.
class DescriptorColumn final : public contract::ElementSink<float> {
public:
    explicit DescriptorColumn(KeypointColumn& keypoints) : keypoints_(keypoints) {}

    void Null() override {
        present_ = false;
        Clear();
    }
    void Start() override {
        present_ = true;
        Clear();
        if (keypoints_.Present()) matrix_ = MakeDescriptorMatrix(keypoints_.Keypoints().size());
    }
    void Append(std::span<const float> values) override {
        if (values.empty()) return;
        const std::size_t room = matrix_.total();
        if (spill_.empty() && count_ + values.size() <= room) {
            std::memcpy(matrix_.ptr<float>() + count_, values.data(), values.size() * sizeof(float));
        } else {
            if (spill_.empty() && count_ > 0) spill_.assign(matrix_.ptr<float>(), matrix_.ptr<float>() + count_);
            matrix_.release();
            spill_.insert(spill_.end(), values.begin(), values.end());
        }
        count_ += values.size();
    }
    void End() override {}

    bool Present() const { return present_; }

    // The matrix of a row per keypoint; throws when the values do not make one.
    cv::Mat Take(std::size_t keypoints) {
        RequireRowPerKeypoint(count_, keypoints);
        if (spill_.empty() && matrix_.rows == static_cast<int>(keypoints)) return std::move(matrix_);
        cv::Mat matrix = MakeDescriptorMatrix(keypoints);
        const float* values = spill_.empty() ? matrix_.ptr<float>() : spill_.data();
        if (count_ > 0) std::memcpy(matrix.ptr<float>(), values, count_ * sizeof(float));
        return matrix;
    }

private:
    void Clear() {
        matrix_.release();
        spill_.clear();
        count_ = 0;
    }

    KeypointColumn& keypoints_;
    bool present_ = false;
    cv::Mat matrix_;
    std::vector<float> spill_;
    std::size_t count_ = 0;
};

std::optional<FeatureMap> ReadFeatureSet(contract::TextSource& json, std::size_t window) {
    KeypointColumn keypoints;
    DescriptorColumn descriptors(keypoints);
    contract::StreamedFeatureRendered set{{&keypoints}, {&descriptors}};
    if (!contract::ReadJson(json, set, window)) return std::nullopt;
    RequireMembers(keypoints.Present(), descriptors.Present());
    FeatureMap map;
    map.Descriptors = descriptors.Take(keypoints.Keypoints().size());
    map.Keypoints = std::move(keypoints.Keypoints());
    return map;
}

}  // namespace

std::optional<FeatureMap> ReadFeaturesFile(const std::filesystem::path& file) {
    TextFileSource text(file);
    return ReadFeaturesText(text);
}

std::optional<FeatureMap> ReadFeaturesText(contract::TextSource& base64Text, std::size_t window) {
    contract::Base64DecodingSource json(base64Text);
    try {
        return ReadFeatureSet(json, window);
    } catch (const contract::JsonError&) {
        // The text must be Base64 before its content can be JSON: a fault of the Base64 further
        // on is the one to report.
        char rest[4096];
        while (json.Read(rest, sizeof rest) > 0) {
        }
        throw;
    }
}

FeatureMap MakeFeatureMap(const contract::FeatureRendered& features) {
    RequireMembers(features.Keypoints != nullptr, features.Descriptors != nullptr);
    const std::vector<contract::MKeyPoint>& keypoints = *features.Keypoints;
    const std::vector<float>& descriptors = *features.Descriptors;
    RequireRowPerKeypoint(descriptors.size(), keypoints.size());
    FeatureMap map;
    map.Keypoints.reserve(keypoints.size());
    for (const contract::MKeyPoint& k : keypoints) map.Keypoints.push_back(ToKeyPoint(k));
    map.Descriptors = MakeDescriptorMatrix(keypoints.size());
    if (!descriptors.empty()) std::memcpy(map.Descriptors.data, descriptors.data(), descriptors.size() * sizeof(float));
    return map;
}

}  // namespace engine
