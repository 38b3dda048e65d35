#pragma once
// Port: a folder reached by walking its path one name at a time from the root, and held open, so
// that every file step taken in it (read, replace, copy, move, remove, append) happens in that very
// folder, whatever becomes of its path meanwhile. A folder that another user may write (a shared
// games folder, a data folder open to others) cannot so swap a link or a folder of theirs in
// between a check and a write.
//
// On the way, and at a file's own name where a step follows links, a symbolic link is followed only
// when it may be: it belongs to this user or root, or the folder holding it belongs to this user or
// root and no other account may write it (a sticky folder that others may write counts as writable
// by them; a folder that only this user's private group may write besides them, as a umask of 002
// makes them, does not). So the player's own links (Wine's drive links, a games folder linked
// elsewhere in their home) are followed, and a link that another user may have planted is refused
// as access denied, with nothing changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/stored_files.h"

namespace platform {

// A file could not be read: it is missing, not a regular file, larger than the reader takes, or
// the reading failed. The message names the file.
class FileReadError : public FileError {
public:
    using FileError::FileError;
};

// The file is missing: "Could not find file '<file>'."
class FileNotFoundError : public FileReadError {
public:
    explicit FileNotFoundError(const std::filesystem::path& file);
};

// A folder on the path is missing or is not a folder: "Could not find a part of the path
// '<path>'."
class PathNotFoundError : public FileError {
public:
    explicit PathNotFoundError(const std::filesystem::path& path);
};

// A regular file open for reading (WalkedFolder::OpenForReading), read from its start.
class ReadableFile {
public:
    ReadableFile(int descriptor, std::filesystem::path path);
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;

    // The next bytes, up to `capacity`; 0 at the end (for now: a file that grows may give more
    // later). Throws FileReadError when the read fails.
    std::size_t Read(char* out, std::size_t capacity);

    // Moves to the file's end as it is now: what is read next was written after this moment.
    void SeekToEnd();

    // Moves to `offset` bytes from the file's start. Throws FileReadError.
    void Seek(std::uint64_t offset);

    // The file's size as it is now. Throws FileReadError.
    std::uint64_t Size() const;

    const std::filesystem::path& Path() const { return path_; }

private:
    int descriptor_;
    std::filesystem::path path_;
};

// What is at a name in a folder; a link is told as a link, not as what it leads to.
enum class EntryKind { Missing, RegularFile, Folder, Link, Other };

class WalkedFolder {
public:
    // The folder `folder` names (relative to the working folder unless absolute), each link on
    // the way judged as above. Throws FileAccessDeniedError (naming `folder`) for a link that may
    // not be followed, PathNotFoundError when a folder on the way is missing or not a folder,
    // FileError when another step fails.
    static WalkedFolder Open(const std::filesystem::path& folder);

    // Whether OpenPrivate makes the folders that are missing.
    enum class Missing { Make, Refuse };

    // `folder`, which lies in or below `root` (the user's own data folder): each folder from
    // `root` down is made when missing (open to this user only), and must be a folder of this
    // user's own; links on the way are judged as above. Throws PathError (paths.h); with
    // Missing::Refuse, PathNotFoundError (naming `folder`) when a folder is missing.
    static WalkedFolder OpenPrivate(const std::filesystem::path& root,
                                    const std::filesystem::path& folder,
                                    Missing missing = Missing::Make);

    ~WalkedFolder();
    WalkedFolder(WalkedFolder&&) noexcept;
    WalkedFolder& operator=(WalkedFolder&&) noexcept;

    // The folder's path as it was named, for messages.
    const std::filesystem::path& Path() const;
    // The path of `name` in the folder, for messages.
    std::filesystem::path operator/(std::string_view name) const;

    // What is at `name`; links are not followed.
    EntryKind KindOf(std::string_view name) const;

    // What `name` leads to, the links at that name followed as above: Missing when nothing is
    // there or a link leads nowhere, Link for a link that may not be followed.
    EntryKind KindFollowingLinks(std::string_view name) const;

    // The names of everything in the folder ("." and ".." aside), in the order the file system
    // lists them. Throws FileError when the folder cannot be read.
    std::vector<std::string> Names() const;

    // The bytes of the regular file at `name` (a link there followed as above). The file is
    // opened without blocking (a FIFO or a device never holds the caller) and read only up to
    // `maxBytes`. Throws FileNotFoundError when it is missing, FileAccessDeniedError for a link
    // that may not be followed, FileReadError for another kind of file, a larger one, or a failed
    // read.
    std::string ReadFile(std::string_view name, std::size_t maxBytes) const;

    // The regular file at `name` (a link there followed as above), opened for reading without
    // blocking. Throws as ReadFile does (but for the size, which it does not limit).
    ReadableFile OpenForReading(std::string_view name) const;

    // Replaces the file at `name` with `contents` in one step, or creates it (as
    // platform::ReplaceFile does, a link at `name` followed as above).
    void ReplaceFile(std::string_view name, std::string_view contents,
                     NewFilePermissions permissions) const;

    // Copies the file at `from` (a link there followed as above) to `to`, with its permissions,
    // only when nothing is at `to`; `to` appears whole in one step. A link at `to` counts as a
    // file there. `from` is opened as OpenForReading opens it, and throws as it does; a file
    // larger than `maxBytes`, or one that grows past it while it is copied, is FileReadError
    // (as ReadFile tells it) and nothing is made. FileWriteError when `to` is taken ("The file
    // '<to>' already exists.") or a write fails.
    void CopyFileWithoutReplacing(std::string_view from, std::string_view to,
                                  std::size_t maxBytes) const;

    // Renames `from` to `to` in one step, only when nothing is at `to`; a link is moved as a link.
    // Throws FileNotFoundError when `from` is missing, FileWriteError when `to` is taken ("The
    // file '<to>' already exists.") or the step fails.
    void MoveFileWithoutReplacing(std::string_view from, std::string_view to) const;

    // Renames `from` to `to` in one step, replacing what is at `to`. Throws FileNotFoundError
    // when `from` is missing, FileWriteError when the step fails.
    void MoveFileReplacing(std::string_view from, std::string_view to) const;

    // Removes the file (or link) at `name`; nothing there is no error. Throws FileWriteError.
    void RemoveFile(std::string_view name) const;

    // Appends `bytes` to the file at `name`, made open to this user only when missing. A link at
    // `name` is never followed. Throws FileWriteError.
    void AppendToFile(std::string_view name, std::string_view bytes) const;

    class Held;
    // The open folder itself, for the adapters' own steps.
    const Held& Handle() const { return *held_; }

private:
    explicit WalkedFolder(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace platform
