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

// The user's own folder of this program in the local application-data folder
// `localApplicationData`: "VORLIXAPP/LUMO", which holds the settings file ("data/settings.xml").
std::filesystem::path UserProgramFolder(const std::filesystem::path& localApplicationData);

// The folder of the user's route files: "data/routes" in the user's own folder of this program,
// beside the settings file. The program keeps nothing in the folder it is started in, so it
// starts from any folder, one it may not write to included.
std::filesystem::path RoutesFolder(const std::filesystem::path& localApplicationData);

// The folder of the program's log files: "logs" in the user's own folder of this program. The
// folder that holds the executable may be shared by every user and writable by none.
std::filesystem::path LogsFolder(const std::filesystem::path& localApplicationData);

// Makes sure that `folder`, which lies in or below `root`, exists and belongs to this user.
// Missing folders on the way are created open to this user only. Throws PathError when a folder
// from `root` down to `folder` belongs to another user, is not a folder, or cannot be made, or
// when a link on the way may not be followed (WalkedFolder::OpenPrivate, which keeps the folder
// open for the steps taken in it).
void CreatePrivateFolders(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace platform
