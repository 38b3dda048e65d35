#include "platform/linux/files/staged_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace platform::linux_detail {

namespace fs = std::filesystem;

namespace {

// Tries at a fresh name before giving up (each collision is a one in 2^60 chance).
constexpr int kMaxNameTries = 16;
// The longest part of the old file's name kept in a temporary name, so that it stays within
// the 255 bytes a name may have.
constexpr std::size_t kMaxNamePart = 200;

// Twelve random letters and digits.
std::string RandomNamePart() {
    std::array<unsigned char, 12> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailWrite("Cannot make a temporary file name", errno);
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

}  // namespace

void FailWrite(const std::string& what, int error) {
    throw FileWriteError(what + ": " + std::error_code(error, std::generic_category()).message());
}

int RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0) return errno;
    ::unlinkat(fromFolder, from, 0);
    return 0;
}

void SyncFolder(int folder) {
    const Descriptor readable(ReopenFolder(folder, O_RDONLY));
    if (readable.Get() >= 0) ::fsync(readable.Get());
}

StagedFile::StagedFile(FileInFolder target, fs::path file, NewFilePermissions permissions)
    : file_(std::move(file)), name_(std::move(target.name)), folder_(std::move(target.folder)) {
    if (!IsPlainName(name_)) FailWrite("Cannot replace " + file_.string(), EISDIR);

    const mode_t mode = permissions == NewFilePermissions::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < kMaxNameTries && fd_.Get() < 0; ++attempt) {
        temporary_ = TemporaryName(name_);
        int fd = -1;
        do {
            fd = ::openat(folder_.Get(), temporary_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            temporary_.clear();
            FailWrite("Cannot create a temporary file beside " + file_.string(), error);
        }
        fd_.Reset(fd);
    }
    if (fd_.Get() < 0) {
        temporary_.clear();
        FailWrite("Cannot create a temporary file beside " + file_.string(), EEXIST);
    }

    // The old file's permissions carry over to its new version.
    struct stat old {};
    if (::fstatat(folder_.Get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        TakePermissionsOf(old);
    }
}

StagedFile::~StagedFile() {
    Discard();
}

void StagedFile::TakePermissionsOf(const struct stat& status) {
    if (::fchmod(fd_.Get(), status.st_mode & 0777) != 0) {
        const int error = errno;
        Discard();
        FailWrite("Cannot set the permissions of a temporary file beside " + file_.string(), error);
    }
}

void StagedFile::Write(std::string_view bytes) {
    RequireOpen();
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            Discard();
            FailWrite("Cannot write " + file_.string(), error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void StagedFile::Commit() {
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
        FailWrite("Cannot replace " + file_.string(), error);
    }
    Placed();
}

void StagedFile::CommitWithoutReplacing() {
    RequireOpen();
    Flush();
    if (const int error = RenameWithoutReplacing(folder_.Get(), temporary_.c_str(), folder_.Get(),
                                                 name_.c_str())) {
        Discard();
        if (error == EEXIST)
            throw FileWriteError("The file '" + file_.string() + "' already exists.");
        FailWrite("Cannot create " + file_.string(), error);
    }
    Placed();
}

void StagedFile::RequireOpen() const {
    if (temporary_.empty())
        throw FileWriteError("The new version of " + file_.string() + " is gone.");
}

// Everything written reaches the disk before the file takes the old one's place.
void StagedFile::Flush() {
    int error = ::fsync(fd_.Get()) != 0 ? errno : 0;
    if (const int closeError = fd_.Close(); error == 0) error = closeError;
    if (error != 0) {
        Discard();
        FailWrite("Cannot write " + file_.string(), error);
    }
}

void StagedFile::Placed() {
    temporary_.clear();
    SyncFolder(folder_.Get());
}

// Removes the new version's file, if it is still there.
void StagedFile::Discard() {
    fd_.Reset();
    if (!temporary_.empty()) ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    temporary_.clear();
}

}  // namespace platform::linux_detail
