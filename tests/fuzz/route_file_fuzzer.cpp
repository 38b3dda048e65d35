// Reads arbitrary bytes as the text of a route file and as a route name (names come from the
// page and from the file names in the routes folder, which need not be UTF-8). A route file
// either fails with a Base64 or JSON error or yields a route; the name rules never fail and
// keep their promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/routes/route_file.h"
#include "engine/routes/route_listing.h"
#include "engine/routes/route_name_patterns.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void ReadAsRouteFile(std::string_view text) {
    try {
        engine::ParseRouteFileText(text);
    } catch (const contract::Base64Error&) {
    } catch (const contract::JsonError&) {
    }
}

void ReadAsName(std::string_view name) {
    if (engine::IsValidRouteName(name)) {
        Check(engine::MatchesNumberFormat(name));
        Check(engine::IsPlainFileName(name));
        Check(name.back() != '\n');
    }
    const std::string_view digits = engine::LeadingDigits(name);
    Check(name.substr(0, digits.size()) == digits);
    Check(engine::RouteOrderNumber(name) >= 0);
    if (digits.empty()) Check(engine::RouteOrderNumber(name) == 2147483647);

    std::vector<std::string> names = {std::string(name), "7", std::string(name), "a1"};
    std::vector<std::string> sorted = names;
    engine::SortRouteNames(sorted);
    Check(std::is_permutation(sorted.begin(), sorted.end(), names.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadAsRouteFile(text);
    ReadAsName(text);
    return 0;
}
