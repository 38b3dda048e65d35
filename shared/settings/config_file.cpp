#include "shared/settings/config_file.h"

#include "platform/files/paths.h"
#include "shared/settings/config_errors.h"

namespace shared {

void ReplaceConfigFile(const platform::DataFile& file, std::string_view contents) {
    try {
        // The store made the folders; a save does not make them again.
        file.OpenFolder(platform::WalkedFolder::Missing::Refuse)
            .ReplaceFile(file.Name(), contents, platform::NewFilePermissions::OwnerOnly);
    } catch (const platform::FileError& error) {
        throw ConfigWriteError(error.what());
    } catch (const platform::PathError& error) {
        throw ConfigWriteError(error.what());
    }
}

}  // namespace shared
