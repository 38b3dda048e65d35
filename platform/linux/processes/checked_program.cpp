// The program's path is walked as a trusted path (trusted_path.h), and the file it comes to is
// opened in the folder the walk ended at.
#include "platform/processes/checked_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/files/trusted_path.h"
#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/windows_executable.h"

namespace platform {

namespace fs = std::filesystem;
using linux_detail::Descriptor;
using linux_detail::UntrustedPath;

namespace {

ProgramRefused Refused(const fs::path& program, const std::string& why) {
    return ProgramRefused("the program " + program.string() + " " + why);
}

}  // namespace

CheckedProgram CheckProgram(const fs::path& program) {
    std::error_code error;
    const fs::path absolute = fs::absolute(program, error);
    if (error) throw Refused(program, "cannot be found: " + error.message());
    linux_detail::ReachedFile reached;
    try {
        reached = linux_detail::WalkTrustedToFile(absolute);
    } catch (const UntrustedPath& untrusted) {
        const bool anotherUsers = untrusted.Why() == UntrustedPath::Reason::AnotherUsersEntry;
        const std::string owner = "another user (uid " + std::to_string(untrusted.Owner()) + ")";
        if (untrusted.AtFile()) {
            throw Refused(program, anotherUsers ? "belongs to " + owner
                                                : std::string("may be written by other users"));
        }
        throw Refused(program, "is reached through " + untrusted.Where().string() +
                                   (anotherUsers ? ", which belongs to " + owner
                                                 : std::string(", which other users may write")));
    } catch (const linux_detail::WalkError& walk) {
        if (walk.Error() == ENOENT) throw Refused(program, "is not there");
        throw Refused(program,
                      "cannot be checked: " +
                          std::error_code(walk.Error(), std::generic_category()).message());
    }
    // Looked at through a descriptor that opens nothing (a device or FIFO would act on an open).
    struct stat status {};
    const Descriptor entry(
        ::openat(reached.folder.Get(), reached.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.Get() < 0 || ::fstat(entry.Get(), &status) != 0) {
        throw Refused(program, "cannot be checked: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(status.st_mode)) throw Refused(program, "is not a regular file");
    const Descriptor file(::openat(reached.folder.Get(), reached.name.c_str(),
                                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0) {
        throw Refused(program, "cannot be read: " + std::string(std::strerror(errno)));
    }
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
        throw Refused(program, "was replaced while it was checked");
    }
    // Every link on the way was judged with the folders it leads through, so the path as named
    // leads where the walk went for as long as only this user and root change it.
    return {absolute, linux_detail::StartsAsWindowsExecutable(file.Get())};
}

}  // namespace platform
