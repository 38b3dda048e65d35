#include "platform/stored_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/descriptor.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

using linux_detail::Descriptor;

// How many links in a row a file name may lead through, as the kernel allows.
constexpr int kMaxLinkHops = 40;
// The longest link target read.
constexpr std::size_t kMaxLinkBytes = 1 << 16;
// Tries at a fresh name before giving up (each collision is a one in 2^60 chance).
constexpr int kMaxNameTries = 16;
// The longest part of the old file's name kept in a temporary name, so that it stays within
// the 255 bytes a name may have.
constexpr std::size_t kMaxNamePart = 200;

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void Fail(const std::string& what, int error) {
    throw FileWriteError(what + ": " + ErrorText(error));
}

bool RetryCall(long result) {
    return result < 0 && errno == EINTR;
}

// Whether a link may be followed: it belongs to this user or root, or the folder holding it can
// be written by nobody else. In a folder that others may write, a link of theirs may have been
// planted there to send our writes, or what we copy, somewhere of their choosing.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    const uid_t self = ::geteuid();
    if (link.st_uid == self || link.st_uid == 0) return true;
    const bool ownFolder = folder.st_uid == self || folder.st_uid == 0;
    return ownFolder && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file that `file` names: the file itself, or the one its chain of symbolic links leads to
// (which need not exist yet). Each link is judged and read through one descriptor of it, so it
// cannot be swapped in between. Throws FileAccessDeniedError (for `file`) when a link of the
// chain may not be followed.
fs::path FollowLinks(const fs::path& file) {
    fs::path current = file;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const std::string name = current.filename().string();
        const fs::path holder = current.parent_path().empty() ? "." : current.parent_path();
        const Descriptor folder(::open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0 || name.empty()) return current;  // the caller meets the error
        const Descriptor link(
            ::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (link.Get() < 0 || ::fstat(link.Get(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        struct stat folderStatus {};
        if (::fstat(folder.Get(), &folderStatus) != 0)
            Fail("Cannot read " + holder.string(), errno);
        if (!MayFollow(status, folderStatus)) throw FileAccessDeniedError(file);
        // The size the link reports is only a first guess (links under /proc report none).
        std::vector<char> target(
            std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 254) + 2);
        ssize_t length = 0;
        while ((length = ::readlinkat(link.Get(), "", target.data(), target.size())) >= 0 &&
               static_cast<std::size_t>(length) >= target.size() && target.size() < kMaxLinkBytes) {
            target.resize(target.size() * 2);
        }
        if (length < 0) Fail("Cannot read the link " + current.string(), errno);
        if (static_cast<std::size_t>(length) >= target.size()) {
            Fail("Cannot read the link " + current.string(), ENAMETOOLONG);
        }
        const fs::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    Fail("Cannot replace " + file.string(), ELOOP);
}

// Twelve random letters and digits.
std::string RandomNamePart() {
    std::array<unsigned char, 12> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot make a temporary file name", errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string part;
    for (unsigned char byte : bytes) part.push_back(kAlphabet[byte % (sizeof(kAlphabet) - 1)]);
    return part;
}

// A hidden name beside `name` that no listing of the folder takes for a file of its own
// (it ends in ".tmp").
std::string TemporaryName(const std::string& name) {
    return "." + name.substr(0, kMaxNamePart) + "." + RandomNamePart() + ".tmp";
}

// Whether the file may be written: somebody may write it, and this user may.
bool MayWrite(int folder, const std::string& name, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
    return errno != EACCES && errno != EPERM;
}

// Renames within the folder, never over an existing file. Where the file system cannot rename
// so, a hard link to the new name followed by removing the old one does the same.
int RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0) return errno;
    ::unlinkat(fromFolder, from, 0);
    return 0;
}

// Flushes a folder's entries to the disk. Once a rename is done, a folder that cannot be
// flushed changes nothing of it, so a failure here is not reported.
void SyncFolder(int folder) {
    ::fsync(folder);
}

int OpenFolder(const fs::path& folder) {
    const fs::path path = folder.empty() ? fs::path(".") : folder;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (RetryCall(fd));
    return fd;
}

}  // namespace

FileAccessDeniedError::FileAccessDeniedError(const fs::path& file)
    : FileWriteError("Access to the path '" + file.string() + "' is denied.") {}

namespace linux_adapter {

// Whether a file name that is a symbolic link stands for the file it leads to (a replacement)
// or for itself (a name that must be free).
enum class Links { Follow, Keep };

// The new version's file in the target's folder, and what it takes to put it in place.
class StagedFile {
public:
    StagedFile(const fs::path& file, NewFilePermissions permissions, Links links) : file_(file) {
        const fs::path target = links == Links::Follow ? FollowLinks(file) : file;
        name_ = target.filename().string();
        folder_.Reset(OpenFolder(target.parent_path()));
        if (folder_.Get() < 0) Fail("Cannot open the folder of " + file.string(), errno);
        if (name_.empty()) Fail("Cannot replace " + file.string(), EISDIR);

        const mode_t mode = permissions == NewFilePermissions::OwnerOnly ? 0600 : 0666;
        for (int attempt = 0; attempt < kMaxNameTries && fd_.Get() < 0; ++attempt) {
            temporary_ = TemporaryName(name_);
            int fd = -1;
            do {
                fd = ::openat(folder_.Get(), temporary_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            } while (RetryCall(fd));
            if (fd < 0 && errno != EEXIST)
                Fail("Cannot create a temporary file beside " + file.string(), errno);
            fd_.Reset(fd);
        }
        if (fd_.Get() < 0) Fail("Cannot create a temporary file beside " + file.string(), EEXIST);

        // The old file's permissions carry over to its new version.
        struct stat old {};
        if (::fstatat(folder_.Get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode)) {
            TakePermissionsOf(old);
        }
    }

    ~StagedFile() { Discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void TakePermissionsOf(const struct stat& status) {
        if (::fchmod(fd_.Get(), status.st_mode & 0777) != 0) {
            const int error = errno;
            Discard();
            Fail("Cannot set the permissions of a temporary file beside " + file_.string(), error);
        }
    }

    void Write(std::string_view bytes) {
        RequireOpen();
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                Discard();
                Fail("Cannot write " + file_.string(), error);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void Commit() {
        RequireOpen();
        struct stat now {};
        if (::fstatat(folder_.Get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            !MayWrite(folder_.Get(), name_, now)) {
            Discard();
            throw FileAccessDeniedError(file_);
        }
        Flush();
        if (::renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
            const int error = errno;
            Discard();
            Fail("Cannot replace " + file_.string(), error);
        }
        Placed();
    }

    void CommitWithoutReplacing() {
        RequireOpen();
        Flush();
        if (const int error = RenameWithoutReplacing(folder_.Get(), temporary_.c_str(),
                                                     folder_.Get(), name_.c_str())) {
            Discard();
            if (error == EEXIST)
                throw FileWriteError("The file '" + file_.string() + "' already exists.");
            Fail("Cannot create " + file_.string(), error);
        }
        Placed();
    }

private:
    void RequireOpen() const {
        if (temporary_.empty())
            throw FileWriteError("The new version of " + file_.string() + " is gone.");
    }

    // Everything written reaches the disk before the file takes the old one's place.
    void Flush() {
        int error = ::fsync(fd_.Get()) != 0 ? errno : 0;
        if (const int closeError = fd_.Close(); error == 0) error = closeError;
        if (error != 0) {
            Discard();
            Fail("Cannot write " + file_.string(), error);
        }
    }

    void Placed() {
        temporary_.clear();
        SyncFolder(folder_.Get());
    }

    // Removes the new version's file, if it is still there.
    void Discard() {
        fd_.Reset();
        if (!temporary_.empty()) ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
        temporary_.clear();
    }

    fs::path file_;
    std::string name_;
    std::string temporary_;
    Descriptor folder_;
    Descriptor fd_;
};

}  // namespace linux_adapter

class FileReplacement::Staged : public linux_adapter::StagedFile {
public:
    using StagedFile::StagedFile;
};

FileReplacement::FileReplacement(const fs::path& file, NewFilePermissions permissions)
    : staged_(std::make_unique<Staged>(file, permissions, linux_adapter::Links::Follow)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
    staged_->Write(bytes);
}

void FileReplacement::Commit() {
    staged_->Commit();
}

void FileReplacement::CommitWithoutReplacing() {
    staged_->CommitWithoutReplacing();
}

void ReplaceFile(const fs::path& file, std::string_view contents, NewFilePermissions permissions) {
    FileReplacement replacement(file, permissions);
    replacement.Write(contents);
    replacement.Commit();
}

void CopyFileWithoutReplacing(const fs::path& from, const fs::path& to) {
    // The source's links are followed as a replacement's are; a link that appears in its place
    // after that is not followed at all.
    const fs::path sourceFile = FollowLinks(from);
    int fd = -1;
    do {
        fd = ::open(sourceFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (RetryCall(fd));
    if (fd < 0 && errno == ELOOP) throw FileAccessDeniedError(from);
    if (fd < 0) Fail("Cannot open " + from.string(), errno);
    const Descriptor source(fd);
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0) Fail("Cannot read " + from.string(), errno);

    // A link at `to` is a file there already: the copy never goes where it leads.
    linux_adapter::StagedFile copy(to, NewFilePermissions::OwnerOnly, linux_adapter::Links::Keep);
    copy.TakePermissionsOf(status);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(source.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read " + from.string(), errno);
        }
        if (got == 0) break;
        copy.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    copy.CommitWithoutReplacing();
}

void MoveFileWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (const int error = RenameWithoutReplacing(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str())) {
        if (error == EEXIST) throw FileWriteError("The file '" + to.string() + "' already exists.");
        Fail("Cannot move " + from.string() + " to " + to.string(), error);
    }
    for (const fs::path& folder : {from.parent_path(), to.parent_path()}) {
        const Descriptor fd(OpenFolder(folder));
        if (fd.Get() >= 0) SyncFolder(fd.Get());
    }
}

}  // namespace platform
