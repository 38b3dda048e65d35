#pragma once
// Port: writing the files the program keeps (settings, routes, the features file, the game's
// configuration and HUD files, downloads), so that a reader, a crash or a power cut finds either
// the old file or the whole new one, never a mix or a truncated file.
//
// A new version is written to a file of its own beside the old one, under a fresh random name that
// is created exclusively (a file, folder or link already at that name is never used), and is
// flushed to the disk before it takes the old file's place in one step; the folder is flushed after
// that. It gets the old file's permissions, or those asked for a file that is new. The file's
// folder is reached as a WalkedFolder (walked_folder.h): every link on its path, and a link at the
// file's own name, is followed only when it may be (it belongs to this user or root, or no other
// account may write the folder holding it, so another user cannot have planted it), and every step
// happens in the folder the walk ended at. A link that may not be followed, and a file that may not
// be written (no write permission for this user, or none for anybody), are refused as access
// denied. Whatever fails, the new version's file is removed again and the old file is as it was.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace platform {

// A step on a file or folder failed. The message names the file, for the user to read.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be written, replaced, copied or moved.
class FileWriteError : public FileError {
public:
    using FileError::FileError;
};

// The file may not be written by this user, or by anybody, or its name is a link that may not be
// followed: "Access to the path '<file>' is denied."
class FileAccessDeniedError : public FileWriteError {
public:
    explicit FileAccessDeniedError(const std::filesystem::path& file);
};

// The permissions of a file that did not exist before.
enum class NewFilePermissions {
    OwnerOnly,  // read and write for this user only
    Default,    // read and write for everybody, less the process's file-creation mask
};

class WalkedFolder;

// What a replacement does with a link at the file's name.
enum class LinkAtName {
    Follow,   // the file the link leads to is replaced (the link is judged as above)
    Replace,  // the link itself is replaced by the new file; what it leads to is left alone
};

// A new version of a file, written piece by piece and then put in the file's place.
class FileReplacement {
public:
    // Creates the new version's file beside `file` (beside the file it leads to, for a link).
    // Throws FileAccessDeniedError for a link that may not be followed, FileError when it
    // cannot.
    FileReplacement(const std::filesystem::path& file, NewFilePermissions permissions);
    // The same for the file `name` in `folder`; with LinkAtName::Replace, beside the name in
    // `folder` itself.
    FileReplacement(const WalkedFolder& folder, std::string_view name,
                    NewFilePermissions permissions, LinkAtName link = LinkAtName::Follow);
    // Removes the new version's file unless it took the old file's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends `bytes`. Throws FileWriteError (for example when the disk is full); the new
    // version's file is then removed and nothing more can be written.
    void Write(std::string_view bytes);

    // Puts the new version in the file's place. Throws FileAccessDeniedError when the file there
    // now may not be written, FileWriteError when a step fails; the file is then unchanged.
    void Commit();

    // Puts the new version at the file's name only when no file is there; never replaces one.
    // Throws FileWriteError when a file is there already or a step fails.
    void CommitWithoutReplacing();

private:
    class Staged;
    std::unique_ptr<Staged> staged_;
};

// Replaces `file` with `contents` in one step, or creates it (FileReplacement). Throws as
// FileReplacement does.
void ReplaceFile(const std::filesystem::path& file, std::string_view contents,
                 NewFilePermissions permissions);

// Copies `from` to `to`, with `from`'s permissions, only when nothing is at `to`; `to` appears
// whole in one step. Links at `from` are followed only as a replacement follows them
// (FileAccessDeniedError otherwise); a file larger than `maxBytes` is not copied. Throws
// FileError.
void CopyFileWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::size_t maxBytes);

// Renames `from` to `to` in one step, only when nothing is at `to`; both folders are walked as
// above, a link at `from` is moved as a link. Throws FileError.
void MoveFileWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
