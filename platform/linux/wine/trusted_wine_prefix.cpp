// The prefix's path is walked one name at a time through folder descriptors (path_walk.h); each
// folder and link on the way is judged as the walk comes to it.
#include "platform/linux/wine/trusted_wine_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/linux/files/path_walk.h"
#include "platform/wine/wine_environment.h"

namespace platform::linux_detail {

namespace fs = std::filesystem;

namespace {

bool OursOrRoots(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

WineMissing AnotherUsers(const fs::path& prefix, uid_t owner) {
    return WineMissing("the Wine prefix " + prefix.string() + " belongs to another user (uid " +
                       std::to_string(owner) +
                       ") and Wine is not started in another user's prefix");
}

WineMissing OthersMayWrite(const fs::path& prefix, const fs::path& folder) {
    return WineMissing("the Wine prefix " + prefix.string() + " has on its path the folder " +
                       folder.string() +
                       ", which other users may write, and Wine is not started in a prefix "
                       "that other users can change");
}

WineMissing Unchecked(const fs::path& prefix, int error) {
    return WineMissing("the Wine prefix " + prefix.string() + " cannot be checked: " +
                       std::error_code(error, std::generic_category()).message());
}

}  // namespace

fs::path TrustedWinePrefix(const fs::path& prefix) {
    std::error_code error;
    const fs::path absolute = fs::absolute(prefix, error);
    if (error) throw Unchecked(prefix, error.value());
    const WalkJudge judge{
        .folder =
            [&](const fs::path& folder, const struct stat& status) {
                if (!OursOrRoots(status.st_uid)) throw AnotherUsers(prefix, status.st_uid);
                if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
                    throw OthersMayWrite(prefix, folder);
                }
            },
        .link =
            [&](const fs::path&, const struct stat& status) {
                if (!OursOrRoots(status.st_uid)) throw AnotherUsers(prefix, status.st_uid);
            },
    };
    try {
        const ReachedFolder reached = WalkJudged(absolute, judge);
        if (!reached.missing.empty()) return reached.path / reached.missing;
        // The prefix itself is ours alone, not even root's: Wine keeps writing to it.
        struct stat status {};
        if (::fstat(reached.folder.Get(), &status) != 0) throw Unchecked(prefix, errno);
        if (status.st_uid != ::geteuid()) throw AnotherUsers(prefix, status.st_uid);
        return reached.path;
    } catch (const WalkError& walk) {
        throw Unchecked(prefix, walk.Error());
    }
}

}  // namespace platform::linux_detail
