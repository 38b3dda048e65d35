#pragma once
// What the companion service and the country lookup answer: a file to download with the key
// and checksum that verify it, the route key, and the caller's country. Member names are lower
// case on the wire and here.
#include <optional>
#include <string>

#include "contract/json/json_record.h"

namespace contract {

// A downloadable file: HMAC-SHA256 of its bytes under `key` must equal `checksum` (checksum.h).
struct ChecksumDTO {
    std::optional<Bytes> key;             // required; Base64 text in JSON
    std::optional<std::string> checksum;  // required; lower-case hex
    std::optional<std::string> url;       // required
};

// The key of the route identifier's HMAC-SHA256.
struct KeyDTO {
    std::optional<Bytes> key;  // required; Base64 text in JSON
};

struct ApiCountryIsDTO {
    std::optional<std::string> country;  // "RU" selects the "ru" region
};

constexpr auto Describe(Type<ChecksumDTO>) {
    return Record<ChecksumDTO>(
        "ChecksumDTO", RecordKind::kRequiredMembers, Required("key", &ChecksumDTO::key),
        Required("checksum", &ChecksumDTO::checksum), Required("url", &ChecksumDTO::url));
}

constexpr auto Describe(Type<KeyDTO>) {
    return Record<KeyDTO>("KeyDTO", RecordKind::kRequiredMembers, Required("key", &KeyDTO::key));
}

constexpr auto Describe(Type<ApiCountryIsDTO>) {
    return Record<ApiCountryIsDTO>("ApiCountryIsDTO", RecordKind::kSetters,
                                   Field("country", &ApiCountryIsDTO::country));
}

}  // namespace contract
