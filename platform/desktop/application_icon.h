#pragma once
// Port: the icon that ships with the executable, used where no themed icon file is found.
#include <filesystem>
#include <optional>

namespace platform {

// The application icon's file, or nothing when the program was installed without one.
std::optional<std::filesystem::path> ApplicationIconFile();

}  // namespace platform
