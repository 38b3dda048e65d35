#pragma once
// Which file a program name runs, as the process launcher finds it.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::linux_detail {

// True for a regular file that this process may run.
bool IsExecutableFile(const std::filesystem::path& path);

// `program` itself when it holds a '/', otherwise the first executable file of that name in the
// absolute folders of PATH (or the usual folders when PATH is not set); nothing when there is
// none.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

}  // namespace platform::linux_detail
