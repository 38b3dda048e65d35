/*
 * Picks a per-user folder path, creates the folder when missing and checks it before returning it,
 * so a caller gets a checked path or a PipeError.
 */
#include "platform/linux/private_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pipe_listener.h"

namespace platform::linux_adapter {

namespace {

std::filesystem::path FolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the uid keeps users apart.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "vorlix-lumo";
    }
    return std::filesystem::path("/tmp") / ("vorlix-lumo-" + std::to_string(::geteuid()));
}

}  // namespace

std::filesystem::path PrivateRuntimeFolder() {
    const std::filesystem::path folder = FolderPath();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw PipeError("cannot create the folder " + folder.string() + ": " +
                        std::strerror(errno));
    }
    struct stat status {};
    // EEXIST lets any existing entry through to here. lstat does not follow a symbolic link, so a
    // link fails S_ISDIR.
    if (::lstat(folder.c_str(), &status) != 0) {
        throw PipeError("cannot inspect the folder " + folder.string() + ": " +
                        std::strerror(errno));
    }
    // Mode 0755 leaves 055 after the mask and is refused; 0700 leaves 0.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        throw PipeError("the folder " + folder.string() + " is not private to this user");
    }
    return folder;
}

}  // namespace platform::linux_adapter
