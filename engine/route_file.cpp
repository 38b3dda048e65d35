/*
 * Converts routes to and from the text of their files and reads and writes those files. Writing
 * goes from JSON to Base64 to a file replacement; reading runs the same steps backwards.
 */
#include "engine/route_file.h"

#include "contract/base64.h"
#include "contract/json.h"
#include "engine/file_bytes.h"
#include "platform/stored_files.h"

namespace engine {

bool IsPlainFileName(std::string_view name) {
    // The explicit length 4 brings the NUL character into the forbidden set; without it the
    // literal would end before the NUL.
    return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::filesystem::path RouteFilePath(const std::filesystem::path& routesFolder, std::string_view name) {
    // The extension is appended, not substituted, so a name with a dot such as "a.b" keeps its
    // full text.
    return routesFolder / (std::string(name) + std::string(kRouteFileExtension));
}

std::string RouteFileText(const contract::Route& route) { return contract::EncodeBase64(contract::ToJson(route)); }

std::shared_ptr<contract::Route> ParseRouteFileText(std::string_view text) {
    // The mark is not Base64 and has to go before decoding.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return contract::FromJson<contract::Route>(contract::DecodeBase64ToStringIgnoringWhiteSpace(text));
}

std::shared_ptr<contract::Route> ReadRouteFile(const std::filesystem::path& file) {
    return ParseRouteFileText(ReadFileBytes(file));
}

void ReplaceRouteFile(const std::filesystem::path& file, std::string_view text) {
    platform::ReplaceFile(file, text, platform::NewFilePermissions::OwnerOnly);
}

void WriteRouteFile(const std::filesystem::path& file, const contract::Route& route) {
    ReplaceRouteFile(file, RouteFileText(route));
}

}  // namespace engine
