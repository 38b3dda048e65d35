// A WalkedFolder holds the O_PATH descriptor its walk ended at (path_walk.h); every step on a
// file in it is an *at call relative to that descriptor.
#include "platform/files/walked_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/paths.h"
#include "platform/linux/files/held_folder.h"
#include "platform/linux/files/path_walk.h"
#include "platform/linux/files/staged_file.h"

namespace platform {

namespace fs = std::filesystem;
using linux_detail::Descriptor;
using linux_detail::FailWrite;
using linux_detail::FileInFolder;
using linux_detail::WalkError;

namespace {

// 65536 bytes for each read call; the buffers of this size are vectors, which keeps them off the
// stack.
constexpr std::size_t kReadPiece = 1 << 16;

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A walk's failure told for `named`, the path the caller asked for.
[[noreturn]] void ThrowFor(const WalkError& error, const fs::path& named) {
    // A refused link is asked about first, since it is told as denied access whatever its error
    // number. ENOTDIR means that a name on the way is not a folder, which the caller sees as a
    // missing path.
    if (error.RefusedLink()) throw FileAccessDeniedError(named);
    if (error.Error() == ENOENT || error.Error() == ENOTDIR) throw PathNotFoundError(named);
    throw FileError("Cannot open " + named.string() + ": " + ErrorText(error.Error()));
}

// Repeats an open that a signal interrupted, and adds O_CLOEXEC so that programs started later do
// not inherit the descriptor. Failure is returned as -1 with errno still set for the caller;
// `mode` counts only together with O_CREAT.
int OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void RequireOwnFolder(int folder, const fs::path& path) {
    // Asks the open descriptor and not the path, so the answer is about the very folder the next
    // step starts from, even if the path has come to lead elsewhere.
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        throw PathError("Cannot inspect the folder " + path.string() + ": " + ErrorText(errno));
    }
    if (!S_ISDIR(status.st_mode)) throw PathError(path.string() + " is not a folder");
    if (status.st_uid != ::geteuid()) {
        throw PathError("The folder " + path.string() + " belongs to another user (" +
                        std::to_string(status.st_uid) + ")");
    }
}

// A private folder's walk, its failures told as PathError; a missing folder that is not made as
// PathNotFoundError naming `folder`, the folder the walk goes to.
Descriptor WalkPrivate(int start, const fs::path& path, const fs::path& named,
                       WalkedFolder::Missing missing, const fs::path& folder) {
    // `named` is the folder this step goes to and `folder` the final one. If /r/a is missing on
    // the way to /r/a/b, the PathNotFoundError names /r/a/b, while the other errors name /r/a.
    const bool make = missing == WalkedFolder::Missing::Make;
    try {
        return linux_detail::WalkToFolder(
            start, path,
            make ? linux_detail::MissingFolders::Make : linux_detail::MissingFolders::Fail);
    } catch (const WalkError& error) {
        if (error.RefusedLink()) {
            throw PathError("The folder " + named.string() +
                            " is reached through a link that another user may have planted");
        }
        if (!make && error.Error() == ENOENT) throw PathNotFoundError(folder);
        throw PathError("Cannot open the folder " + named.string() + ": " +
                        ErrorText(error.Error()));
    }
}

// Gives Link only for a status taken without following links, as the callers here do with
// AT_SYMLINK_NOFOLLOW. Sockets, FIFOs and devices come out as Other.
EntryKind KindOfStatus(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return EntryKind::RegularFile;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// The regular file `name` in the folder open at `folder` (a link there followed as the walk
// follows them), opened for reading without blocking, with what fstat tells of it; `file` names
// it in messages. Throws FileNotFoundError, FileAccessDeniedError or FileReadError.
struct OpenedFile {
    Descriptor descriptor;
    struct stat status;
};
OpenedFile OpenRegularFile(int folder, std::string_view name, const fs::path& file) {
    FileInFolder target;
    try {
        // Links are resolved first, so the open below can use O_NOFOLLOW: a link it still meets
        // was put there after this step and ends in ELOOP.
        target = linux_detail::FollowFileLinks(folder, name);
    } catch (const WalkError& error) {
        ThrowFor(error, file);
    }
    // Without blocking: a FIFO would hold the open until a writer comes.
    OpenedFile opened{Descriptor(OpenAt(target.folder.Get(), target.name,
                                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)),
                      {}};
    if (opened.descriptor.Get() < 0) {
        if (errno == ENOENT) throw FileNotFoundError(file);
        if (errno == ELOOP) throw FileAccessDeniedError(file);  // a link put there meanwhile
        throw FileReadError("Cannot open '" + file.string() + "': " + ErrorText(errno));
    }
    // Taken from the descriptor, so type, size and permissions belong to the file that was opened,
    // whatever the name leads to by now.
    if (::fstat(opened.descriptor.Get(), &opened.status) != 0) {
        throw FileReadError("Cannot read '" + file.string() + "': " + ErrorText(errno));
    }
    // Needed although the open succeeded: a folder can be opened with O_RDONLY, and so can a FIFO
    // without blocking.
    if (!S_ISREG(opened.status.st_mode)) {
        throw FileReadError("The file '" + file.string() + "' is not a regular file.");
    }
    return opened;
}

FileReadError TooLarge(const fs::path& file, std::size_t maxBytes) {
    return FileReadError("The file '" + file.string() + "' is larger than " +
                         std::to_string(maxBytes) + " bytes.");
}

void WriteAll(int fd, std::string_view bytes, const fs::path& file) {
    // write may take only part of the bytes. If 4 of 10 are taken, the view shrinks to the last 6
    // and the loop goes on with those.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            FailWrite("Cannot write " + file.string(), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

// Takes ownership of `descriptor`: the caller must not close it afterwards, which is why callers
// pass the result of Release().
ReadableFile::ReadableFile(int descriptor, fs::path path)
    : descriptor_(descriptor), path_(std::move(path)) {}

ReadableFile::~ReadableFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// The source is left with -1, which the destructor skips, so the descriptor is closed once.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// Returns 0 at the end of the file and may return less than `capacity` before it, so callers loop
// until 0 and do not take a short read for the end. `capacity` must not be 0, or the result looks
// like the end.
std::size_t ReadableFile::Read(char* out, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, out, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            throw FileReadError("Cannot read '" + path_.string() + "': " + ErrorText(errno));
        }
    }
}

void ReadableFile::SeekToEnd() {
    if (::lseek(descriptor_, 0, SEEK_END) < 0) {
        throw FileReadError("Cannot read '" + path_.string() + "': " + ErrorText(errno));
    }
}

void ReadableFile::Seek(std::uint64_t offset) {
    // An offset past the end is no error to lseek; the next Read then returns 0.
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw FileReadError("Cannot read '" + path_.string() + "': " + ErrorText(errno));
    }
}

std::uint64_t ReadableFile::Size() const {
    struct stat status {};
    // Asks for the size at this moment and leaves the read position where it is. A file still
    // being written can give a larger number at the next call.
    if (::fstat(descriptor_, &status) != 0) {
        throw FileReadError("Cannot read '" + path_.string() + "': " + ErrorText(errno));
    }
    return static_cast<std::uint64_t>(status.st_size);
}

FileNotFoundError::FileNotFoundError(const fs::path& file)
    : FileReadError("Could not find file '" + file.string() + "'.") {}

PathNotFoundError::PathNotFoundError(const fs::path& path)
    : FileError("Could not find a part of the path '" + path.string() + "'.") {}

WalkedFolder::WalkedFolder(std::unique_ptr<Held> held) : held_(std::move(held)) {}
WalkedFolder::~WalkedFolder() = default;
// The moved-from folder holds a null held_, so it may only be destroyed or assigned to; its other
// methods would dereference null.
WalkedFolder::WalkedFolder(WalkedFolder&&) noexcept = default;
WalkedFolder& WalkedFolder::operator=(WalkedFolder&&) noexcept = default;

WalkedFolder WalkedFolder::Open(const fs::path& folder) {
    try {
        // A relative `folder` starts at the working directory. Held keeps the path as the caller
        // wrote it, for messages, beside the descriptor that the steps use.
        return WalkedFolder(
            std::make_unique<Held>(linux_detail::WalkToFolder(AT_FDCWD, folder), folder));
    } catch (const WalkError& error) {
        ThrowFor(error, folder);
    }
}

WalkedFolder WalkedFolder::OpenPrivate(const fs::path& root, const fs::path& folder,
                                       Missing missing) {
    // Compares the names only, without touching the disk. Root /a/b and folder /a/b/c/d give
    // "c/d"; folder /a/x gives "../x" and is refused; the root itself gives ".", which the loop
    // skips. The result is empty when no relative path exists, as between an absolute and a
    // relative path.
    const fs::path below = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (below.empty() || *below.begin() == "..") {
        throw PathError("The folder " + folder.string() + " does not lie in " + root.string());
    }
    // The folders above the root are not ours to judge, but for their links; missing ones are
    // made all the same (unless missing folders are refused).
    Descriptor current = WalkPrivate(AT_FDCWD, root, root, missing, folder);
    RequireOwnFolder(current.Get(), root);
    fs::path path = root;
    // Goes down one name at a time, each walk starting at the folder just checked. A single walk
    // over all of `below` would let only the last folder's owner be checked, not those of the
    // folders between.
    for (const fs::path& part : below) {
        if (part == ".") continue;
        path /= part;
        current = WalkPrivate(current.Get(), part, path, missing, folder);
        RequireOwnFolder(current.Get(), path);
    }
    return WalkedFolder(std::make_unique<Held>(std::move(current), folder));
}

const fs::path& WalkedFolder::Path() const {
    return held_->Path;
}

fs::path WalkedFolder::operator/(std::string_view name) const {
    return held_->Path / name;
}

EntryKind WalkedFolder::KindOf(std::string_view name) const {
    struct stat status {};
    // The view need not end in a null, so a string is made for the call; it lives until the call
    // returns. Whatever the reason fstatat fails for, the answer is Missing.
    if (::fstatat(held_->Folder.Get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return EntryKind::Missing;
    }
    return KindOfStatus(status);
}

EntryKind WalkedFolder::KindFollowingLinks(std::string_view name) const {
    FileInFolder target;
    try {
        target = linux_detail::FollowFileLinks(held_->Folder.Get(), name);
    } catch (const WalkError& error) {
        // Link here means a link that the walk refused to follow. Other failures of the walk, such
        // as a link to a name in a missing folder, are told as Missing.
        return error.RefusedLink() ? EntryKind::Link : EntryKind::Missing;
    }
    struct stat status {};
    if (::fstatat(target.folder.Get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::Missing;
    }
    // A link still there was put in place of the file after it was followed.
    return KindOfStatus(status);
}

std::vector<std::string> WalkedFolder::Names() const {
    // An O_PATH descriptor cannot be used to read entries, so the folder is opened anew for the
    // listing. Once fdopendir succeeds, `listing` owns this descriptor and closedir closes it.
    const int fd = linux_detail::ReopenFolder(held_->Folder.Get(), O_RDONLY);
    DIR* const listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (listing == nullptr) {
        // Saved before close, which may change errno. When fdopendir fails the descriptor is still
        // ours to close.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw FileError("Cannot list " + Path().string() + ": " + ErrorText(error));
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call, because storing a name may leave a value in it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Read before closedir, which may set errno itself.
    const int error = errno;
    ::closedir(listing);
    if (error != 0) throw FileError("Cannot list " + Path().string() + ": " + ErrorText(error));
    return names;
}

ReadableFile WalkedFolder::OpenForReading(std::string_view name) const {
    const fs::path file = *this / name;
    // Release gives the descriptor to the ReadableFile, so the temporary OpenedFile has nothing
    // left to close.
    return ReadableFile(OpenRegularFile(held_->Folder.Get(), name, file).descriptor.Release(),
                        file);
}

std::string WalkedFolder::ReadFile(std::string_view name, std::size_t maxBytes) const {
    ReadableFile in = OpenForReading(name);
    // Spares reading a file already known to be too large; the test in the loop is the one that
    // enforces the limit.
    if (in.Size() > maxBytes) throw TooLarge(in.Path(), maxBytes);
    // The file may grow while it is read: one byte past the limit tells.
    std::string bytes;
    std::vector<char> piece(kReadPiece);
    while (const std::size_t got = in.Read(piece.data(), piece.size())) {
        // Tested before the append, so `bytes` never grows past maxBytes. With a limit of 100000,
        // a first piece of 65536 fits and a second of 40000 would make 105536, so it throws. A
        // file of exactly maxBytes bytes is returned whole.
        if (bytes.size() + got > maxBytes) throw TooLarge(in.Path(), maxBytes);
        bytes.append(piece.data(), got);
    }
    return bytes;
}

void WalkedFolder::ReplaceFile(std::string_view name, std::string_view contents,
                               NewFilePermissions permissions) const {
    FileReplacement replacement(*this, name, permissions);
    replacement.Write(contents);
    replacement.Commit();
}

void WalkedFolder::CopyFileWithoutReplacing(std::string_view from, std::string_view to,
                                            std::size_t maxBytes) const {
    linux_detail::CopyFileBetween(*this, from, *this, to, maxBytes);
}

void WalkedFolder::MoveFileWithoutReplacing(std::string_view from, std::string_view to) const {
    linux_detail::MoveFileBetween(*this, from, *this, to);
}

void WalkedFolder::MoveFileReplacing(std::string_view from, std::string_view to) const {
    const int folder = held_->Folder.Get();
    // Replaces whatever file is at `to` in one step. Links are not followed: a link at `from` is
    // moved itself, and one at `to` is replaced itself.
    if (::renameat(folder, std::string(from).c_str(), folder, std::string(to).c_str()) != 0) {
        if (errno == ENOENT) throw FileNotFoundError(*this / from);
        FailWrite("Cannot move " + (*this / from).string() + " to " + (*this / to).string(), errno);
    }
    linux_detail::SyncFolder(folder);
}

void WalkedFolder::RemoveFile(std::string_view name) const {
    // A name that is already gone counts as removed, so the call can be repeated. A link is
    // removed itself and its target stays; a folder is refused, since no AT_REMOVEDIR is given.
    if (::unlinkat(held_->Folder.Get(), std::string(name).c_str(), 0) != 0 && errno != ENOENT) {
        FailWrite("Cannot remove " + (*this / name).string(), errno);
    }
}

void WalkedFolder::AppendToFile(std::string_view name, std::string_view bytes) const {
    const fs::path file = *this / name;
    // O_APPEND puts each write at the current end of the file, also when another process has added
    // to it since the open. The mode 0600 applies only when this call creates the file. With
    // O_NONBLOCK, a FIFO that nobody reads fails at once and does not hold the call.
    const Descriptor out(OpenAt(held_->Folder.Get(), std::string(name),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                                0600));
    if (out.Get() < 0) {
        if (errno == ELOOP) throw FileAccessDeniedError(file);
        FailWrite("Cannot open " + file.string(), errno);
    }
    struct stat status {};
    if (::fstat(out.Get(), &status) != 0) FailWrite("Cannot inspect " + file.string(), errno);
    // Comes before the first write: a FIFO with a reader or a device opens without error, and
    // nothing may be sent to it.
    if (!S_ISREG(status.st_mode)) {
        throw FileWriteError("The file '" + file.string() + "' is not a regular file.");
    }
    WriteAll(out.Get(), bytes, file);
}

namespace linux_detail {

void CopyFileBetween(const WalkedFolder& fromFolder, std::string_view from,
                     const WalkedFolder& toFolder, std::string_view to, std::size_t maxBytes) {
    const fs::path source = fromFolder / from;
    const fs::path copyPath = toFolder / to;
    // A link that appears at the source after it was followed is not followed at all.
    OpenedFile opened = OpenRegularFile(fromFolder.Handle().Folder.Get(), from, source);
    const struct stat status = opened.status;
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) throw TooLarge(source, maxBytes);
    // The descriptor goes over to `in`; `status` was copied out above because the permissions are
    // needed further down.
    ReadableFile in(opened.descriptor.Release(), source);
    // Only an early answer that saves a useless copy. A file that appears at `to` after this test
    // is caught by CommitWithoutReplacing, which fails and does not replace it.
    if (toFolder.KindOf(to) != EntryKind::Missing) {
        throw FileWriteError("The file '" + copyPath.string() + "' already exists.");
    }

    // A link at `to` is a file there already: the copy never goes where it leads.
    StagedFile copy(
        FileInFolder{WalkToFolder(toFolder.Handle().Folder.Get(), "."), std::string(to)}, copyPath,
        NewFilePermissions::OwnerOnly);
    // Done while the copy is still empty, so no contents ever lie under other permissions than the
    // source's. A read-only source is no obstacle: the copy's descriptor is already open for
    // writing and stays so.
    copy.TakePermissionsOf(status);
    // The file may grow while it is copied: the copy stops one piece past the limit.
    std::vector<char> buffer(kReadPiece);
    std::size_t copied = 0;
    while (const std::size_t got = in.Read(buffer.data(), buffer.size())) {
        copied += got;
        // Counted before the write, so the piece that crosses the limit is not written. The throw
        // destroys `copy`, which removes its temporary file, and nothing appears at `to`.
        if (copied > maxBytes) throw TooLarge(source, maxBytes);
        copy.Write(std::string_view(buffer.data(), got));
    }
    // The name `to` comes into being only here, with the contents complete and flushed.
    copy.CommitWithoutReplacing();
}

void MoveFileBetween(const WalkedFolder& fromFolder, std::string_view from,
                     const WalkedFolder& toFolder, std::string_view to) {
    const int source = fromFolder.Handle().Folder.Get();
    const int target = toFolder.Handle().Folder.Get();
    // KindOf does not follow links, so a link whose target is missing still counts as there, and
    // it is the link itself that is moved.
    if (fromFolder.KindOf(from) == EntryKind::Missing) throw FileNotFoundError(fromFolder / from);
    // No look at the target beforehand: the rename itself refuses an existing name, which leaves
    // no gap between test and move. Folders on different file systems give EXDEV, which ends in
    // FailWrite below; there is no fallback to copying.
    if (const int error = RenameWithoutReplacing(source, std::string(from).c_str(), target,
                                                 std::string(to).c_str())) {
        if (error == EEXIST) {
            throw FileWriteError("The file '" + (toFolder / to).string() + "' already exists.");
        }
        // The source was there at the test above, so it has gone since.
        if (error == ENOENT) throw FileNotFoundError(fromFolder / from);
        FailWrite("Cannot move " + (fromFolder / from).string() + " to " + (toFolder / to).string(),
                  error);
    }
    // The move changes the entries of both folders, so both are flushed. Descriptor numbers are
    // compared, not folders: one folder opened twice is simply flushed twice.
    SyncFolder(source);
    if (target != source) SyncFolder(target);
}

}  // namespace linux_detail

}  // namespace platform
