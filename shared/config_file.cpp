/*
 * Hands the whole text to platform::ReplaceFile and turns its FileError into ConfigWriteError,
 * while other exceptions pass through unchanged.
 */
#include "shared/config_file.h"

#include "platform/stored_files.h"
#include "shared/config_errors.h"

namespace shared {

void ReplaceConfigFile(const std::filesystem::path& path, std::string_view contents) {
    try {
        platform::ReplaceFile(path, contents, platform::NewFilePermissions::OwnerOnly);
    } catch (const platform::FileError& error) {
        throw ConfigWriteError(error.what());
    }
}

}  // namespace shared
