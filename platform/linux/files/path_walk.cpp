#include "platform/linux/files/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "platform/linux/files/folder_writers.h"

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

Descriptor Duplicate(int folder) {
    Descriptor copy(OpenAt(folder, ".", O_PATH | O_DIRECTORY));
    if (copy.Get() < 0) Fail(errno, "Cannot open a folder again");
    return copy;
}

// The target of the link open at `link`, read through that descriptor.
std::string ReadLinkTarget(int link, const struct stat& status) {
    // The size the link reports is only a first guess (links under /proc report none).
    std::vector<char> target(std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 254) +
                             2);
    ssize_t length = 0;
    while ((length = ::readlinkat(link, "", target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) >= target.size() && target.size() < kMaxLinkBytes) {
        target.resize(target.size() * 2);
    }
    if (length < 0) Fail(errno, "Cannot read a link");
    if (static_cast<std::size_t>(length) >= target.size()) Fail(ENAMETOOLONG, "Cannot read a link");
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// What a walk does at a name that is not there: fails, makes the folder (only for the walk's
// own names, never for those of a link's target), or stops there.
enum class AtMissing { Fail, Make, Stop };

// Where a walk stands: a folder, and its path from where the walk began (from the root when it
// began there, or when a link's target led there).
struct Position {
    Descriptor folder;
    fs::path path;
};

// A name still to be walked, and whether it is one of the walk's own or of a link's target.
struct PendingName {
    std::string name;
    bool own;
};

class Walk {
public:
    Walk(AtMissing missing, const WalkJudge* judge) : missing_(missing), judge_(judge) {}

    // Walks `path` from `at` (from the root when it is absolute), moving `at` along; `own` when
    // its names are the walk's own. Returns the names from the first missing one on when the
    // walk stops there, otherwise nothing.
    fs::path Go(Position& at, const fs::path& path, bool own) {
        std::deque<PendingName> names;
        PutFirst(names, at, path, own);
        while (!names.empty()) {
            const PendingName next = std::move(names.front());
            names.pop_front();
            if (next.name == "..") {
                Descriptor parent(OpenAt(at.folder.Get(), "..", O_PATH | O_DIRECTORY));
                if (parent.Get() < 0) Fail(errno, "Cannot open ..");
                Enter(at, std::move(parent), at.path.parent_path());
                continue;
            }
            Descriptor entry(OpenAt(at.folder.Get(), next.name.c_str(), O_PATH | O_NOFOLLOW));
            if (entry.Get() < 0 && errno == ENOENT) {
                if (missing_ == AtMissing::Stop) return Rest(next, names);
                if (next.own && missing_ == AtMissing::Make) entry = MakeFolder(at, next.name);
            }
            if (entry.Get() < 0) Fail(errno, "Cannot open " + next.name);
            struct stat status {};
            if (::fstat(entry.Get(), &status) != 0) Fail(errno, "Cannot inspect " + next.name);
            if (S_ISLNK(status.st_mode)) {
                PutFirst(names, at, FollowedTarget(at, entry.Get(), status, next.name), false);
            } else if (S_ISDIR(status.st_mode)) {
                Enter(at, std::move(entry), at.path / next.name, &status);
            } else {
                Fail(ENOTDIR, "Cannot open " + next.name);
            }
        }
        return {};
    }

    // The target of the link `name` in the folder `at`, once it is judged that it may be
    // followed.
    fs::path FollowedTarget(const Position& at, int link, const struct stat& status,
                            const std::string& name) {
        if (judge_ != nullptr && judge_->link) judge_->link(at.path / name, status);
        if (++hops_ > kMaxLinkHops) Fail(ELOOP, "Cannot follow " + name);
        struct stat folderStatus {};
        if (::fstat(at.folder.Get(), &folderStatus) != 0) {
            Fail(errno, "Cannot inspect the folder of " + name);
        }
        if (!MayFollowLink(status, folderStatus)) {
            throw WalkError(EACCES, true, "The link " + name + " may not be followed");
        }
        return ReadLinkTarget(link, status);
    }

private:
    // Puts the names of `path` before those still to be walked; an absolute path starts again
    // from the root.
    void PutFirst(std::deque<PendingName>& names, Position& at, const fs::path& path, bool own) {
        if (path.is_absolute()) Enter(at, OpenRoot(), "/");
        std::vector<PendingName> parts;
        for (const fs::path& part : path.relative_path()) {
            std::string name = part.string();
            if (!name.empty() && name != ".") parts.push_back({std::move(name), own});
        }
        names.insert(names.begin(), parts.begin(), parts.end());
    }

    // Moves `at` to `folder`, once the judge has let it pass.
    void Enter(Position& at, Descriptor folder, fs::path path, const struct stat* known = nullptr) {
        if (judge_ != nullptr && judge_->folder) {
            struct stat status {};
            if (known == nullptr && ::fstat(folder.Get(), &status) != 0) {
                Fail(errno, "Cannot inspect " + path.string());
            }
            judge_->folder(path, known != nullptr ? *known : status);
        }
        at.folder = std::move(folder);
        at.path = std::move(path);
    }

    static Descriptor MakeFolder(const Position& at, const std::string& name) {
        if (::mkdirat(at.folder.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            Fail(errno, "Cannot create the folder " + name);
        }
        return Descriptor(OpenAt(at.folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW));
    }

    // The missing name `first` and those after it, as a path.
    static fs::path Rest(const PendingName& first, const std::deque<PendingName>& names) {
        fs::path rest = first.name;
        for (const PendingName& next : names) rest /= next.name;
        return rest;
    }

    AtMissing missing_;
    const WalkJudge* judge_;
    int hops_ = 0;
};

// Follows the links at the name `file` in the folder `at`, moving `at` along, and returns the
// name that is not a link (or is not there) in the folder it comes to.
std::string FollowLinksAt(Walk& walk, Position& at, std::string file) {
    for (;;) {
        if (!IsPlainName(file)) return file;
        const Descriptor entry(OpenAt(at.folder.Get(), file.c_str(), O_PATH | O_NOFOLLOW));
        struct stat status {};
        if (entry.Get() < 0 || ::fstat(entry.Get(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return file;  // the caller meets a missing file or another error itself
        }
        const fs::path target = walk.FollowedTarget(at, entry.Get(), status, file);
        walk.Go(at, target.has_parent_path() ? target.parent_path() : fs::path("."), false);
        file = target.filename().string();
    }
}

}  // namespace

bool MayFollowLink(const struct stat& link, const struct stat& folder) {
    const uid_t self = ::geteuid();
    if (link.st_uid == self || link.st_uid == 0) return true;
    const bool ownFolder = folder.st_uid == self || folder.st_uid == 0;
    return ownFolder && !OthersMayWrite(folder);
}

WalkError::WalkError(int error, bool refusedLink, const std::string& what)
    : std::runtime_error(what), error_(error), refusedLink_(refusedLink) {}

Descriptor WalkToFolder(int start, const fs::path& path, MissingFolders missing) {
    if (path.empty()) Fail(ENOENT, "Cannot open an empty path");
    Position at{path.is_absolute() ? Descriptor() : Duplicate(start), {}};
    Walk(missing == MissingFolders::Make ? AtMissing::Make : AtMissing::Fail, nullptr)
        .Go(at, path, true);
    return std::move(at.folder);
}

ReachedFolder WalkJudged(const fs::path& path, const WalkJudge& judge) {
    if (!path.is_absolute()) Fail(EINVAL, "Cannot walk the relative path " + path.string());
    Position at;
    fs::path missing = Walk(AtMissing::Stop, &judge).Go(at, path, true);
    return {std::move(at.folder), std::move(at.path), std::move(missing)};
}

FileInFolder FollowFileLinks(int folder, std::string_view name) {
    Walk walk(AtMissing::Fail, nullptr);
    Position at{Duplicate(folder), {}};
    std::string file = FollowLinksAt(walk, at, std::string(name));
    return {std::move(at.folder), std::move(file)};
}

ReachedFile WalkJudgedToFile(const fs::path& path, const WalkJudge& judge) {
    if (!path.is_absolute()) Fail(EINVAL, "Cannot walk the relative path " + path.string());
    Walk walk(AtMissing::Fail, &judge);
    Position at;
    walk.Go(at, path.parent_path(), true);
    std::string file = FollowLinksAt(walk, at, path.filename().string());
    if (!IsPlainName(file)) Fail(EISDIR, "Cannot open " + path.string() + " as a file");
    const Descriptor entry(OpenAt(at.folder.Get(), file.c_str(), O_PATH | O_NOFOLLOW));
    if (entry.Get() < 0) Fail(errno, "Cannot open " + file);
    struct stat status {};
    if (::fstat(entry.Get(), &status) != 0) Fail(errno, "Cannot inspect " + file);
    if (S_ISLNK(status.st_mode)) Fail(ELOOP, "Cannot follow " + file);  // put there meanwhile
    if (judge.file) judge.file(at.path / file, status);
    return {std::move(at.folder), std::move(at.path), std::move(file)};
}

int ReopenFolder(int folder, int flags) {
    return OpenAt(folder, ".", flags | O_DIRECTORY);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace platform::linux_detail
