#pragma once
// Who besides its owner may change what a folder holds (make, rename, remove or replace its
// entries), as the link rule of the path walk and the rule on trusted paths judge it.
//
// A folder that everybody may write is open to every account. A folder that only its group may
// write besides its owner is open to another account only when another account can be in that
// group: systems that give each user a group of their own (a private group, holding nobody else)
// and a file-creation mask of 002, as Ubuntu, Mint and Fedora do, make every folder of the user's
// group-writable, and such a folder is the user's alone. So a group-writable folder of this
// user's own counts as theirs alone when its group is this user's primary group and no other
// account is in it: the group database lists no member but this user, and no other account has
// it as its primary group. Any other group-writable folder, or one whose group or user cannot be
// looked up, counts as writable by others.
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::linux_detail {

// Whether an account other than the owner of the folder (or file) may write it.
bool OthersMayWrite(const struct stat& entry);

// Whether `group` is the private group of the account `user`: its primary group, with no other
// account in it. False when the account or the group cannot be looked up.
bool IsPrivateGroupOf(gid_t group, uid_t user);

}  // namespace platform::linux_detail
