#include "engine/route_file.h"

#include <string>

#include "contract/base64.h"
#include "contract/json.h"
#include "engine/file_bytes.h"

namespace engine {

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos;
}

std::filesystem::path RouteFilePath(const std::filesystem::path& routesFolder, std::string_view name) {
    return routesFolder / (std::string(name) + std::string(kRouteFileExtension));
}

std::shared_ptr<contract::Route> ReadRouteFile(const std::filesystem::path& file) {
    const std::string text = ReadFileBytes(file);
    std::string_view content = text;
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    return contract::FromJson<contract::Route>(contract::DecodeBase64ToStringIgnoringWhiteSpace(content));
}

}  // namespace engine
