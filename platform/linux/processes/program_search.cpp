/*
 * Resolves a program name to a runnable regular file, either by testing a name that holds a slash
 * directly or by trying the PATH folders in order.
 */
#include "platform/linux/processes/program_search.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform::linux_detail {

namespace fs = std::filesystem;

bool IsExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return IsExecutableFile(program) ? std::optional<fs::path>(program) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        // With "/a::/b" the rounds take "/a", an empty entry that is not absolute, and "/b"; no
        // colon follows the last one, so both cuts are clamped to the size.
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const fs::path folder(folders.substr(0, end));
        folders.remove_prefix(std::min(end + 1, folders.size()));
        if (folder.is_absolute() && IsExecutableFile(folder / program)) return folder / program;
    }
    return std::nullopt;
}

}  // namespace platform::linux_detail
