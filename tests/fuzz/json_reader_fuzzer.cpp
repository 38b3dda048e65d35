// Reads arbitrary text as the records that arrive from outside (page and overlay envelopes and
// requests, route files, service replies, the feature set). A read either fails with JsonError
// or yields a record whose JSON reads back to the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "contract/records/feature_set.h"
#include "contract/records/key_records.h"
#include "contract/records/requests.h"
#include "contract/records/route_model.h"
#include "contract/records/service_records.h"

namespace {

template <class T>
void ReadAndRewrite(std::string_view text) {
    std::shared_ptr<T> value;
    try {
        value = contract::FromJson<T>(text);
    } catch (const contract::JsonError&) {
        return;
    }
    std::string written = contract::ToJson(value);
    if (contract::ToJson(contract::FromJson<T>(written)) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadAndRewrite<contract::ReceiverModel>(text);
    ReadAndRewrite<contract::ReceiverCalculatePositionData>(text);
    ReadAndRewrite<contract::ReceiverRouteData>(text);
    ReadAndRewrite<contract::ReceiverSessionData>(text);
    ReadAndRewrite<contract::ReceiverRouteParams>(text);
    ReadAndRewrite<contract::ReceiverNintModelStringData>(text);
    ReadAndRewrite<contract::Route>(text);
    ReadAndRewrite<contract::KeyEvent>(text);
    ReadAndRewrite<contract::ChecksumDTO>(text);
    ReadAndRewrite<contract::ApiCountryIsDTO>(text);
    ReadAndRewrite<contract::FeatureRendered>(text);
    ReadAndRewrite<contract::PlayerPos>(text);
    return 0;
}
