#pragma once
// The features file: the Base64 text of the JSON of one feature set. It is read piece by piece
// straight into the map's keypoints and descriptor matrix, so that nothing else of its size is
// held meanwhile: neither the file's text nor the decoded JSON nor a list of the descriptors.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/json/json_reader.h"
#include "contract/records/feature_set.h"
#include "contract/text/text_source.h"
#include "engine/position/feature_map.h"
#include "platform/files/walked_folder.h"

namespace engine {

// The whole map's features from the features file `name` in `folder`, read as text (a UTF-8
// byte-order mark at its start is skipped); nullopt when the file holds the JSON null. Throws
// std::runtime_error when the file cannot be read, contract::Base64Error or contract::JsonError
// for text that is not a feature set, and as MakeFeatureMap for a set that does not make a map.
std::optional<FeatureMap> ReadFeaturesFile(const platform::WalkedFolder& folder,
                                           std::string_view name);

// The same from the file's text, handed over by `base64Text` (`window` as for
// contract::ReadJson). `base64Bytes`, the text's length when known, bounds the descriptor matrix
// made before its rows arrive; the matrix grows as they do, never beyond the keypoint count.
std::optional<FeatureMap> ReadFeaturesText(
    contract::TextSource& base64Text, std::size_t window = contract::JsonReader::kDefaultWindow,
    std::optional<std::uintmax_t> base64Bytes = std::nullopt);

// The whole map's features from a feature set in memory: keypoints in order and one descriptor
// row of 128 values per keypoint. Throws std::invalid_argument when a member is missing or the
// descriptor count is not 128 per keypoint.
FeatureMap MakeFeatureMap(const contract::FeatureRendered& features);

}  // namespace engine
