// Reads arbitrary bytes as the text of a features file twice: in pieces, as route activation
// reads it, and whole into its record. Both come to the same map bit for bit, or both fail, with
// the same message unless the text holds more than one Base64 fault (the whole reader names the
// length first). The first two bytes pick the pieces' size and the reader's window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/position/feature_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    std::optional<engine::FeatureMap> map;
    bool failed = false;
    bool base64Fault = false;
    std::string message;
};

template <class Read>
Outcome Try(Read read) {
    Outcome outcome;
    try {
        outcome.map = read();
    } catch (const contract::Base64Error& e) {
        outcome = {std::nullopt, true, true, e.what()};
    } catch (const std::exception& e) {
        outcome = {std::nullopt, true, false, e.what()};
    }
    return outcome;
}

bool SameMap(const engine::FeatureMap& a, const engine::FeatureMap& b) {
    if (a.Keypoints.size() != b.Keypoints.size()) return false;
    for (std::size_t i = 0; i < a.Keypoints.size(); ++i) {
        const cv::KeyPoint &x = a.Keypoints[i], &y = b.Keypoints[i];
        const float xs[] = {x.pt.x, x.pt.y, x.size, x.angle, x.response};
        const float ys[] = {y.pt.x, y.pt.y, y.size, y.angle, y.response};
        if (std::memcmp(xs, ys, sizeof xs) != 0 || x.octave != y.octave || x.class_id != y.class_id)
            return false;
    }
    return a.Descriptors.rows == b.Descriptors.rows && a.Descriptors.cols == b.Descriptors.cols &&
           a.Descriptors.type() == b.Descriptors.type() &&
           std::memcmp(a.Descriptors.data, b.Descriptors.data,
                       a.Descriptors.total() * a.Descriptors.elemSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::size_t window = data[1] % 2 == 0 ? 0 : contract::JsonReader::kDefaultWindow;
    // With the text's length told, as for a file, or not.
    const bool lengthKnown = (data[1] & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const Outcome whole = Try([&]() -> std::optional<engine::FeatureMap> {
        auto set = contract::FromJson<contract::FeatureRendered>(
            contract::DecodeBase64ToStringIgnoringWhiteSpace(text));
        if (!set) return std::nullopt;
        return engine::MakeFeatureMap(*set);
    });
    const Outcome pieces = Try([&] {
        contract::StringTextSource source(text, piece);
        return engine::ReadFeaturesText(
            source, window,
            lengthKnown ? std::optional<std::uintmax_t>(text.size()) : std::nullopt);
    });
    Check(whole.failed == pieces.failed);
    if (whole.failed) {
        Check(whole.base64Fault == pieces.base64Fault);
        Check(whole.base64Fault || whole.message == pieces.message);
        return 0;
    }
    Check(whole.map.has_value() == pieces.map.has_value());
    if (whole.map) Check(SameMap(*whole.map, *pieces.map));
    return 0;
}
