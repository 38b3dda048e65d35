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

// What the program keeps in the local application-data folder `localApplicationData`, each name
// said here once. Nothing is written to the folder the program is started in or beside the
// executable, so it starts from any folder, one it may not write to included.
//
//   VORLIXAPP/LUMO                 the user's own folder of this program
//     data/settings.xml            the settings
//     data/routes/                 the route files
//     data/features                the map features, as downloaded
//     data/roads                   the road network
//     logs/                        the log files
//     packages/beta.exe            the installer the service offers
//     vorlum3overlay.exe           the overlay program
//     WV2P/                        the web view's profile (cookies, cache)
std::filesystem::path UserProgramFolder(const std::filesystem::path& localApplicationData);
std::filesystem::path SettingsFile(const std::filesystem::path& localApplicationData);
std::filesystem::path RoutesFolder(const std::filesystem::path& localApplicationData);
std::filesystem::path FeaturesFile(const std::filesystem::path& localApplicationData);
std::filesystem::path RoadsFile(const std::filesystem::path& localApplicationData);
std::filesystem::path LogsFolder(const std::filesystem::path& localApplicationData);
std::filesystem::path InstallerFile(const std::filesystem::path& localApplicationData);
std::filesystem::path OverlayProgramFile(const std::filesystem::path& localApplicationData);
std::filesystem::path WebViewProfileFolder(const std::filesystem::path& localApplicationData);

// Makes sure that `folder`, which lies in or below `root`, exists and belongs to this user.
// Missing folders on the way are created open to this user only. Throws PathError when a folder
// from `root` down to `folder` belongs to another user, is not a folder, or cannot be made, or
// when a link on the way may not be followed (WalkedFolder::OpenPrivate, which keeps the folder
// open for the steps taken in it).
void CreatePrivateFolders(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace platform
