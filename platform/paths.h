#pragma once
// Port: the folders the system keeps its files in.
#include <filesystem>
#include <stdexcept>

namespace platform {

// A folder of the system's own cannot be found, made or trusted.
class PathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder that holds the running executable.
std::filesystem::path ProgramDirectory();

// The per-user local application-data folder (the root under which "VORLIXAPP/LUMO" lives): the
// user's data folder of the desktop, below the user's home folder unless the desktop names
// another. Throws PathError when the account has no home folder.
std::filesystem::path LocalApplicationData();

// Makes sure that `folder`, which lies in or below `root`, exists and belongs to this user.
// Missing folders on the way are created open to this user only. Throws PathError when a folder
// from `root` down to `folder` belongs to another user, is not a folder, or cannot be made.
void CreatePrivateFolders(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace platform
