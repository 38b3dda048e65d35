#pragma once
// Which Wine prefix Wine may be started in. A Windows program run in a prefix runs what the
// prefix holds (its registry, its DLL overrides, its programs) as this program's user, with what
// we hand it, so the prefix must be one that nobody but this user and root can change or swap:
// its path is a trusted one (trusted_path.h: every folder on it from the root belongs to this
// user or root and no other account may write it, a sticky folder such as /tmp passed only on
// to an entry of ours that is already there; no link on the way, nor on the way its links lead,
// belongs to another user), and the prefix itself, when it is there, is this user's own. So a
// prefix that only the user's private group may write besides the user (umask 002) is used.
#include <filesystem>

namespace platform::linux_detail {

// The prefix's path from the root, without links, "." or ".." (the names past its last folder
// that exists kept as given), when Wine may be started in it; a relative prefix is taken from
// the working folder. What is handed on is this path, so a link swapped after the check changes
// nothing. A prefix that is not there yet is judged by the folders that would hold it. Throws
// WineMissing saying why not.
std::filesystem::path TrustedWinePrefix(const std::filesystem::path& prefix);

}  // namespace platform::linux_detail
