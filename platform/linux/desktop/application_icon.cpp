#include "platform/desktop/application_icon.h"

#include <system_error>

#include "platform/files/paths.h"

namespace platform {

// The build puts the icon beside the executable, the way the executable carries its own icon
// elsewhere.
std::optional<std::filesystem::path> ApplicationIconFile() {
    std::filesystem::path icon = ProgramDirectory() / "vorlix-lumo.png";
    std::error_code error;
    if (!std::filesystem::is_regular_file(icon, error)) return std::nullopt;
    return icon;
}

}  // namespace platform
