// The prefix's path is walked one name at a time through folder descriptors, each folder and link
// on the way judged as the walk comes to it (trusted_path.h).
#include "platform/linux/wine/trusted_wine_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/linux/files/trusted_path.h"
#include "platform/wine/wine_environment.h"

namespace platform::linux_detail {

namespace fs = std::filesystem;

namespace {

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
    try {
        const ReachedFolder reached = WalkTrusted(absolute);
        if (!reached.missing.empty()) return reached.path / reached.missing;
        // The prefix itself is ours alone, not even root's: Wine keeps writing to it.
        struct stat status {};
        if (::fstat(reached.folder.Get(), &status) != 0) throw Unchecked(prefix, errno);
        if (status.st_uid != ::geteuid()) throw AnotherUsers(prefix, status.st_uid);
        return reached.path;
    } catch (const UntrustedPath& untrusted) {
        if (untrusted.Why() == UntrustedPath::Reason::AnotherUsersEntry) {
            throw AnotherUsers(prefix, untrusted.Owner());
        }
        throw OthersMayWrite(prefix, untrusted.Where());
    } catch (const WalkError& walk) {
        throw Unchecked(prefix, walk.Error());
    }
}

}  // namespace platform::linux_detail
