#pragma once
// Which Wine prefix Wine may be started in. A Windows program run in a prefix runs what the
// prefix holds (its registry, its DLL overrides, its programs) as this program's user, with what
// we hand it, so the prefix must be one that nobody but this user and root can change or swap:
// every folder on its path from the root belongs to this user or root and can be written by
// nobody else, no link on the way (nor on the way its links lead) belongs to another user, and
// the prefix itself, when it is there, is this user's own.
#include <filesystem>

namespace platform::linux_detail {

// The prefix's path from the root, without links, "." or ".." (the names past its last folder
// that exists kept as given), when Wine may be started in it; a relative prefix is taken from
// the working folder. What is handed on is this path, so a link swapped after the check changes
// nothing. A prefix that is not there yet is judged by the folders that would hold it. Throws
// WineMissing saying why not.
std::filesystem::path TrustedWinePrefix(const std::filesystem::path& prefix);

}  // namespace platform::linux_detail
