#pragma once
// Paths that nobody but this user and root can change: where such a path leads changes only when
// this user or root changes it, so what a check found there is still there when it is used.
//
// Every folder on the way from the root (and on the way its links lead) belongs to this user or
// root, and no other account may write it (folder_writers.h: a folder that only this user's
// private group may write is theirs alone); no link on the way belongs to another user. A sticky
// folder that others may write (like /tmp) is passed when the walk goes on from it to a name that
// is already there and is this user's or root's: nobody else may rename, remove or replace that
// entry. A name that is not there yet in such a folder is refused, since anybody could make it
// first; so is a path that ends in such a folder.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>

#include "platform/linux/files/path_walk.h"

namespace platform::linux_detail {

// Why a path is one that another user could change.
class UntrustedPath : public std::runtime_error {
public:
    enum class Reason {
        AnotherUsersEntry,  // a folder or link on the way belongs to another user
        OthersMayWrite,     // another account may write a folder on the way
    };

    UntrustedPath(Reason reason, std::filesystem::path where, uid_t owner, bool atFile = false);

    Reason Why() const { return reason_; }
    // Whether it is the file a walk to a file came to (WalkTrustedToFile), not a folder or link
    // on its way.
    bool AtFile() const { return atFile_; }
    // The folder or link from the root, without links.
    const std::filesystem::path& Where() const { return where_; }
    // The owner of what is at Where().
    uid_t Owner() const { return owner_; }

private:
    Reason reason_;
    std::filesystem::path where_;
    uid_t owner_;
    bool atFile_;
};

// Walks the absolute `path` as WalkJudged does, up to its first name that is not there, and
// judges every folder and link on the way as above. Throws UntrustedPath, or WalkError when the
// path cannot be walked.
ReachedFolder WalkTrusted(const std::filesystem::path& path);

// Walks the absolute `path` of a file as WalkJudgedToFile does and judges every folder and link on
// the way as above; the file itself must be this user's or root's and no other account may write
// it. Throws UntrustedPath, or WalkError when the path cannot be walked or the file is missing.
ReachedFile WalkTrustedToFile(const std::filesystem::path& path);

// Whether this user or root owns what has `status`.
bool OwnOrRoots(const struct stat& status);

}  // namespace platform::linux_detail
