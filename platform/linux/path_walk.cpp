/*
 * Resolves a path one name at a time through O_PATH descriptors, so that each link on the way is
 * judged here before it is followed, instead of being followed by the kernel. WalkToFolder starts
 * a Walk, whose ToFolder calls Step for each name; a link sends Step back into ToFolder with the
 * link's target. FollowFileLinks goes on from there for a last name that may be a file. One Walk
 * counts its hops across all this recursion, which is what ends a loop of links.
 */
#include "platform/linux/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace platform::linux_detail {

namespace fs = std::filesystem;

namespace {

// How many links one walk may pass through, as the kernel allows.
constexpr int kMaxLinkHops = 40;
// The longest link target read.
constexpr std::size_t kMaxLinkBytes = 1 << 16;

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The false marks an ordinary error; a refused link is thrown by FollowedTarget itself, with true.
[[noreturn]] void Fail(int error, const std::string& what) {
    throw WalkError(error, false, what + ": " + ErrorText(error));
}

int OpenAt(int folder, const char* name, int flags) {
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Descriptor OpenRoot() {
    Descriptor root(OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (root.Get() < 0) Fail(errno, "Cannot open /");
    return root;
}

// Opens the folder anew, so that the walk owns its copy and the caller keeps its own descriptor.
Descriptor Duplicate(int folder) {
    Descriptor copy(OpenAt(folder, ".", O_PATH | O_DIRECTORY));
    if (copy.Get() < 0) Fail(errno, "Cannot open a folder again");
    return copy;
}

// The target of the link open at `link`, read through that descriptor.
std::string ReadLinkTarget(int link, const struct stat& status) {
    // The size the link reports is only a first guess (links under /proc report none).
    std::vector<char> target(std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 254) + 2);
    ssize_t length = 0;
    // readlinkat cuts a long target short without an error, so a full buffer counts as cut and is
    // doubled. A target of 300 bytes with a reported size of 0 fills the first 256 bytes, then
    // fits in 512. A buffer still full at kMaxLinkBytes fails below.
    while ((length = ::readlinkat(link, "", target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) >= target.size() && target.size() < kMaxLinkBytes) {
        target.resize(target.size() * 2);
    }
    if (length < 0) Fail(errno, "Cannot read a link");
    if (static_cast<std::size_t>(length) >= target.size()) Fail(ENAMETOOLONG, "Cannot read a link");
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// The state of one walk: whether missing folders may be made, and the links passed so far.
class Walk {
public:
    explicit Walk(MissingFolders missing) : missing_(missing) {}

    // The folder `path` names from `start` (or from the root).
    Descriptor ToFolder(int start, const fs::path& path, bool ownNames) {
        Descriptor current = path.is_absolute() ? OpenRoot() : Duplicate(start);
        for (const fs::path& part : path.relative_path()) {
            const std::string name = part.string();
            if (name.empty() || name == ".") continue;
            // The old folder has to stay open until Step returns, since Step opens the name
            // relative to it.
            current = Step(current.Get(), name, ownNames);
        }
        struct stat status {};
        if (::fstat(current.Get(), &status) != 0) Fail(errno, "Cannot inspect " + path.string());
        // Step opens a file as readily as a folder, so the last name is checked here. A file
        // earlier in the path already makes the next OpenAt fail.
        if (!S_ISDIR(status.st_mode)) Fail(ENOTDIR, "Cannot open " + path.string());
        return current;
    }

    // `name` in `folder`, its links followed; `ownNames` when the name is one of the walk's own
    // (a missing folder may then be made), not one of a link's target.
    Descriptor Step(int folder, const std::string& name, bool ownNames) {
        if (name == "..") {
            Descriptor parent(OpenAt(folder, "..", O_PATH | O_DIRECTORY));
            if (parent.Get() < 0) Fail(errno, "Cannot open ..");
            return parent;
        }
        // With O_PATH and O_NOFOLLOW a link is opened itself, so the checks and the reading below
        // concern the same link even if the name is replaced meanwhile.
        Descriptor entry(OpenAt(folder, name.c_str(), O_PATH | O_NOFOLLOW));
        if (entry.Get() < 0 && errno == ENOENT && ownNames && missing_ == MissingFolders::Make) {
            // EEXIST means that somebody else made the name in between; it is opened and inspected
            // like any other, so a link put there is still judged.
            if (::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
                Fail(errno, "Cannot create the folder " + name);
            }
            entry.Reset(OpenAt(folder, name.c_str(), O_PATH | O_NOFOLLOW));
        }
        if (entry.Get() < 0) Fail(errno, "Cannot open " + name);
        struct stat status {};
        if (::fstat(entry.Get(), &status) != 0) Fail(errno, "Cannot inspect " + name);
        if (!S_ISLNK(status.st_mode)) return entry;

        const fs::path target = FollowedTarget(folder, entry.Get(), status, name);
        // A relative target counts from the folder that holds the link. Passing false keeps a
        // dangling link from creating folders wherever it points.
        return ToFolder(folder, target, false);
    }

    // The target of the link `name` in `folder`, once it is judged that it may be followed.
    fs::path FollowedTarget(int folder, int link, const struct stat& status,
                            const std::string& name) {
        // The 40th link still passes and the 41st fails with ELOOP.
        if (++hops_ > kMaxLinkHops) Fail(ELOOP, "Cannot follow " + name);
        struct stat folderStatus {};
        if (::fstat(folder, &folderStatus) != 0) Fail(errno, "Cannot inspect the folder of " + name);
        if (!MayFollowLink(status, folderStatus)) {
            throw WalkError(EACCES, true, "The link " + name + " may not be followed");
        }
        return ReadLinkTarget(link, status);
    }

private:
    MissingFolders missing_;
    int hops_ = 0;
};

}  // namespace

// A link of our own or of root is followed anywhere. Somebody else's is followed only in a folder
// that we or root own and that neither group nor others can write to: in a root-owned folder of
// mode 0755 it passes, in one of mode 1777 such as /tmp it is refused.
bool MayFollowLink(const struct stat& link, const struct stat& folder) {
    const uid_t self = ::geteuid();
    if (link.st_uid == self || link.st_uid == 0) return true;
    const bool ownFolder = folder.st_uid == self || folder.st_uid == 0;
    return ownFolder && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

WalkError::WalkError(int error, bool refusedLink, const std::string& what)
    : std::runtime_error(what), error_(error), refusedLink_(refusedLink) {}

Descriptor WalkToFolder(int start, const fs::path& path, MissingFolders missing) {
    if (path.empty()) Fail(ENOENT, "Cannot open an empty path");
    return Walk(missing).ToFolder(start, path, true);
}

// Follows `name` while it is a link and returns the folder and name it ends at. The walk is shared
// by all rounds, so hops in the file's links and in their folders add up to one limit.
FileInFolder FollowFileLinks(int folder, std::string_view name) {
    Walk walk(MissingFolders::Fail);
    FileInFolder file{Duplicate(folder), std::string(name)};
    for (;;) {
        if (!IsPlainName(file.name)) return file;
        const Descriptor entry(OpenAt(file.folder.Get(), file.name.c_str(), O_PATH | O_NOFOLLOW));
        struct stat status {};
        if (entry.Get() < 0 || ::fstat(entry.Get(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return file;  // the caller meets a missing file or another error itself
        }
        const fs::path target = walk.FollowedTarget(file.folder.Get(), entry.Get(), status, file.name);
        // A link to "../b/c" moves on to the folder "../b" and the name "c"; a bare "c" has no
        // parent path and stays in the same folder.
        const fs::path holder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        file.folder = walk.ToFolder(file.folder.Get(), holder, false);
        file.name = target.filename().string();
    }
}

// Turns an O_PATH descriptor, which cannot be read, into one opened with `flags`. The caller owns
// the result; -1 leaves the reason in errno.
int ReopenFolder(int folder, int flags) {
    return OpenAt(folder, ".", flags | O_DIRECTORY);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace platform::linux_detail
