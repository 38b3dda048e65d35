#pragma once
// Walking a path one name at a time through folder descriptors, so that what is judged on the
// way is what is used at the end: each name is opened relative to the folder descriptor before
// it, without following links, and a symbolic link is followed only when the link rule allows it
// (MayFollowLink), by walking its target in turn. The walk ends at a descriptor (opened with
// O_PATH) of the folder reached, in which the caller takes its steps with the *at calls.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/linux/posix/descriptor.h"

namespace platform::linux_detail {

// Whether a link may be followed: it belongs to this user or root, or the folder holding it
// belongs to this user or root and no other account may write it (folder_writers.h: a folder
// that only this user's private group may write is theirs alone). In a folder that others may
// write (sticky or not), a link of theirs may have been planted to send our steps somewhere of
// their choosing.
bool MayFollowLink(const struct stat& link, const struct stat& folder);

// A walk could not go on. `error` is the errno of the failed step; `refusedLink` tells a link
// that may not be followed (the error is then EACCES).
class WalkError : public std::runtime_error {
public:
    WalkError(int error, bool refusedLink, const std::string& what);
    int Error() const { return error_; }
    bool RefusedLink() const { return refusedLink_; }

private:
    int error_;
    bool refusedLink_;
};

// Whether a missing folder of the walk's own names is made (open to this user only). Folders
// that a link leads to are never made.
enum class MissingFolders { Fail, Make };

// The folder that `path` names: from the root when it is absolute, otherwise from `start` (a
// folder descriptor, or AT_FDCWD). Throws WalkError.
Descriptor WalkToFolder(int start, const std::filesystem::path& path,
                        MissingFolders missing = MissingFolders::Fail);

// What `name` in `folder` stands for, with the links at that name followed: the folder the file
// is in and its own name there (it need not exist). A name that is a link is judged and its
// target walked, as many times as the kernel would. Throws WalkError.
struct FileInFolder {
    Descriptor folder;
    std::string name;
};
FileInFolder FollowFileLinks(int folder, std::string_view name);

// What a judged walk comes to, told to its judge before the walk goes on; the judge refuses by
// throwing, which ends the walk. Each path is the one from the root, without links, "." or "..".
struct WalkJudge {
    // Each folder the walk stands in as it comes to it: the root first, and any folder again when
    // ".." or a link's target leads back to it.
    std::function<void(const std::filesystem::path& folder, const struct stat& status)> folder;
    // Each link on the way, before the link rule is applied to it and it is followed.
    std::function<void(const std::filesystem::path& link, const struct stat& status)> link;
    // The file a walk to a file ends at (WalkJudgedToFile), once the links at its name are
    // followed.
    std::function<void(const std::filesystem::path& file, const struct stat& status)> file;
};

// How far a judged walk came: the last folder it reached (opened with O_PATH), that folder's path
// from the root without links, "." or "..", and the names past it that are not there (empty
// when the whole path was walked; they are a link's remaining names followed by the path's own
// when the missing name came from a link's target).
struct ReachedFolder {
    Descriptor folder;
    std::filesystem::path path;
    std::filesystem::path missing;
};

// Walks the absolute `path` as WalkToFolder does, telling `judge` each folder and link on the
// way, up to the first name that is not there (no folder is made). Throws WalkError (EINVAL for
// a relative path), or what the judge throws.
ReachedFolder WalkJudged(const std::filesystem::path& path, const WalkJudge& judge);

// The file a judged walk to a file came to: the folder it is in (opened with O_PATH), that
// folder's path from the root without links, "." or "..", and the file's name there.
struct ReachedFile {
    Descriptor folder;
    std::filesystem::path path;
    std::string name;
};

// Walks the absolute `path` of a file as WalkJudged walks its folders, telling `judge` each
// folder and link on the way; links at the file's name are judged and followed as well, and
// `judge.file` is told the file they come to. Throws WalkError (ENOENT when a folder or the file
// is missing, EINVAL for a relative path), or what the judge throws.
ReachedFile WalkJudgedToFile(const std::filesystem::path& path, const WalkJudge& judge);

// A descriptor of the same folder, for steps that need one not opened with O_PATH (reading the
// folder, flushing it); -1 when it cannot be had (errno tells why).
int ReopenFolder(int folder, int flags);

// Whether `name` is one name in a folder: not empty, not "." or "..", without "/".
bool IsPlainName(std::string_view name);

}  // namespace platform::linux_detail
