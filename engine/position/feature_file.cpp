#include "engine/position/feature_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"
#include "engine/files/text_file_source.h"

namespace engine {
namespace {

constexpr std::size_t kLength = contract::FeatureRendered::kDescriptorLength;

void RequireMembers(bool hasKeypoints, bool hasDescriptors) {
    if (!hasKeypoints) throw std::invalid_argument("the feature set has no keypoints");
    if (!hasDescriptors) throw std::invalid_argument("the feature set has no descriptors");
}

void RequireRowPerKeypoint(std::size_t values, std::size_t keypoints) {
    if (values != keypoints * kLength) {
        throw std::invalid_argument("the feature set holds " + std::to_string(values) +
                                    " descriptor values for " + std::to_string(keypoints) +
                                    " keypoints");
    }
}

cv::Mat MakeDescriptorMatrix(std::size_t keypoints) {
    cv::Mat matrix;
    matrix.create(static_cast<int>(keypoints), static_cast<int>(kLength), CV_32FC1);
    return matrix;
}

cv::KeyPoint ToKeyPoint(const contract::MKeyPoint& k) {
    return cv::KeyPoint(cv::Point2f(k.Point.X, k.Point.Y), k.Size, k.Angle, k.Response, k.Octave,
                        k.ClassId);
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

// Rows the descriptor matrix starts with when the text's length is not known.
constexpr std::size_t kFirstRows = 4096;
// A descriptor value takes at least two bytes of JSON: a digit and the comma or bracket after it.
constexpr std::uintmax_t kLeastValueBytes = 2;

// The most descriptor rows a features file of `base64Bytes` can hold, or kFirstRows when its
// length is not known.
std::size_t FirstRows(std::optional<std::uintmax_t> base64Bytes) {
    if (!base64Bytes) return kFirstRows;
    const std::uintmax_t jsonBytes = *base64Bytes / 4 * 3 + 3;
    return static_cast<std::size_t>(jsonBytes / (kLength * kLeastValueBytes) + 1);
}

// The descriptor values as they are read: straight into a matrix of a row per keypoint when the
// keypoints came first, as they do in the service's files; otherwise, or when more values come
// than it holds, gathered and copied into the matrix at the end. The matrix starts with no more
// rows than the text can fill and grows by half again as rows arrive, up to the keypoint count:
// a set that declares many keypoints and few descriptors costs what its descriptors take.
class DescriptorColumn final : public contract::ElementSink<float> {
public:
    DescriptorColumn(KeypointColumn& keypoints, std::size_t firstRows)
        : keypoints_(keypoints), firstRows_(firstRows) {}

    void Null() override {
        present_ = false;
        Clear();
    }
    void Start() override {
        present_ = true;
        Clear();
        if (keypoints_.Present()) {
            rows_ = keypoints_.Keypoints().size();
            matrix_ = MakeDescriptorMatrix(std::min(rows_, firstRows_));
        }
    }
    void Append(std::span<const float> values) override {
        if (values.empty()) return;
        if (spill_.empty() && count_ + values.size() > matrix_.total())
            Grow(count_ + values.size());
        const std::size_t room = matrix_.total();
        if (spill_.empty() && count_ + values.size() <= room) {
            std::memcpy(matrix_.ptr<float>() + count_, values.data(),
                        values.size() * sizeof(float));
        } else {
            if (spill_.empty() && count_ > 0)
                spill_.assign(matrix_.ptr<float>(), matrix_.ptr<float>() + count_);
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
        if (spill_.empty() && matrix_.rows == static_cast<int>(keypoints))
            return std::move(matrix_);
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
        rows_ = 0;
    }

    // Room for at least `values`, or half as much again as now, up to the keypoint count.
    void Grow(std::size_t values) {
        const auto current = static_cast<std::size_t>(matrix_.rows);
        const std::size_t wanted =
            std::max((values + kLength - 1) / kLength, current + current / 2);
        const std::size_t rows = std::min(wanted, rows_);
        if (rows <= current) return;
        cv::Mat larger = MakeDescriptorMatrix(rows);
        if (count_ > 0)
            std::memcpy(larger.ptr<float>(), matrix_.ptr<float>(), count_ * sizeof(float));
        matrix_ = larger;
    }

    KeypointColumn& keypoints_;
    std::size_t firstRows_;
    bool present_ = false;
    std::size_t rows_ = 0;  // the keypoint count: the matrix's rows once complete
    cv::Mat matrix_;
    std::vector<float> spill_;
    std::size_t count_ = 0;
};

std::optional<FeatureMap> ReadFeatureSet(contract::TextSource& json, std::size_t window,
                                         std::optional<std::uintmax_t> base64Bytes) {
    KeypointColumn keypoints;
    DescriptorColumn descriptors(keypoints, FirstRows(base64Bytes));
    contract::StreamedFeatureRendered set{{&keypoints}, {&descriptors}};
    if (!contract::ReadJson(json, set, window)) return std::nullopt;
    RequireMembers(keypoints.Present(), descriptors.Present());
    FeatureMap map;
    map.Descriptors = descriptors.Take(keypoints.Keypoints().size());
    map.Keypoints = std::move(keypoints.Keypoints());
    return map;
}

}  // namespace

std::optional<FeatureMap> ReadFeaturesFile(const platform::WalkedFolder& folder,
                                           std::string_view name) {
    platform::ReadableFile file = OpenFileForReading(folder, name);
    std::optional<std::uintmax_t> bytes;
    try {
        bytes = file.Size();
    } catch (const platform::FileError&) {
        // Only the first guess of the descriptor matrix's size is lost.
    }
    TextFileSource text(std::move(file));
    return ReadFeaturesText(text, contract::JsonReader::kDefaultWindow, bytes);
}

std::optional<FeatureMap> ReadFeaturesText(contract::TextSource& base64Text, std::size_t window,
                                           std::optional<std::uintmax_t> base64Bytes) {
    contract::Base64DecodingSource json(base64Text);
    try {
        return ReadFeatureSet(json, window, base64Bytes);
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
    if (!descriptors.empty())
        std::memcpy(map.Descriptors.data, descriptors.data(), descriptors.size() * sizeof(float));
    return map;
}

}  // namespace engine
