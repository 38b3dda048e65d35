/*
 * Turns a route into the text of its file and back, and reads and writes that text in a walked
 * folder. Writing runs route, JSON, Base64, ReplaceRouteFile; reading undoes these steps in
 * reverse order.
 */
#include "engine/routes/route_file.h"

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"

namespace engine {

bool IsPlainFileName(std::string_view name) {
    // The length 4 is given because a view made from the bare literal would end at its NUL and
    // leave that character out of the search.
    return !name.empty() &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string RouteFileName(std::string_view name) {
    return std::string(name) + std::string(kRouteFileExtension);
}

std::string RouteFileText(const contract::Route& route) {
    return contract::EncodeBase64(contract::ToJson(route));
}

std::shared_ptr<contract::Route> ParseRouteFileText(std::string_view text) {
    // The mark has to go before decoding, since its bytes are not Base64 characters. Shorter text
    // gives a shorter substr and passes unchanged.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return contract::FromJson<contract::Route>(
        contract::DecodeBase64ToStringIgnoringWhiteSpace(text));
}

std::shared_ptr<contract::Route> ReadRouteFile(const platform::WalkedFolder& folder,
                                               std::string_view fileName) {
    return ParseRouteFileText(ReadFileBytes(folder, fileName));
}

void ReplaceRouteFile(const platform::WalkedFolder& folder, std::string_view fileName,
                      std::string_view text) {
    folder.ReplaceFile(fileName, text, platform::NewFilePermissions::OwnerOnly);
}

void WriteRouteFile(const platform::WalkedFolder& folder, std::string_view fileName,
                    const contract::Route& route) {
    ReplaceRouteFile(folder, fileName, RouteFileText(route));
}

}  // namespace engine
