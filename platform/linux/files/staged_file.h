#pragma once
// The new version of a file, written beside the file's name in the very folder that a walk ended
// at, under a fresh random name created exclusively, and put in the file's place in one step
// (renameat). Whatever fails, the new version's file is removed again and the old file is as it
// was.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/stored_files.h"
#include "platform/linux/files/path_walk.h"
#include "platform/linux/posix/descriptor.h"

namespace platform::linux_detail {

class StagedFile {
public:
    // Creates the new version's file beside `target.name` in `target.folder`; `file` names the
    // file in messages. New files get `permissions`; a regular file already at the name passes
    // its own on. Throws FileWriteError.
    StagedFile(FileInFolder target, std::filesystem::path file, NewFilePermissions permissions);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Gives the new version the permissions of `status` (a file it copies).
    void TakePermissionsOf(const struct stat& status);

    void Write(std::string_view bytes);

    // Puts the new version in place of what is at the name. Throws FileAccessDeniedError when
    // the file there may not be written, FileWriteError when a step fails.
    void Commit();

    // Puts the new version at the name only when nothing is there. Throws FileWriteError.
    void CommitWithoutReplacing();

private:
    void RequireOpen() const;
    void Flush();
    void Placed();
    void Discard();

    std::filesystem::path file_;
    std::string name_;
    std::string temporary_;
    Descriptor folder_;
    Descriptor fd_;
};

// Renames within or between folders, never over an existing entry; 0 or the errno. Where the
// file system cannot rename so, a hard link to the new name followed by removing the old one
// does the same.
int RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to);

// Flushes the entries of the folder open at `folder` (an O_PATH descriptor will do) to the disk.
// Once a rename is done, a folder that cannot be flushed changes nothing of it, so a failure here
// is not reported.
void SyncFolder(int folder);

// "<what>: <the error's text>" as a FileWriteError.
[[noreturn]] void FailWrite(const std::string& what, int error);

}  // namespace platform::linux_detail
