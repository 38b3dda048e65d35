#include "shared/config_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "shared/config_errors.h"

namespace shared {
namespace {

std::string LastErrorText() {
    return std::error_code(errno, std::generic_category()).message();
}

}  // namespace

void ReplaceConfigFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ConfigWriteError("Cannot create " + temporary.string() + ": " + LastErrorText());
        }
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        if (out.fail()) {
            const std::string reason = LastErrorText();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw ConfigWriteError("Cannot write " + temporary.string() + ": " + reason);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw ConfigWriteError("Cannot replace " + path.string() + ": " + error.message());
    }
}

}  // namespace shared
