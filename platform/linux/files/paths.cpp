/*
 * Works out where the program's files live for one user. LocalApplicationData picks the base
 * folder from the environment or, failing that, the password database. The functions that take
 * this base and return a path only append fixed names, so they neither touch the disk nor tell
 * whether anything exists there. Folders are made through CreatePrivateFolders, which leaves the
 * work to WalkedFolder.
 */
#include "platform/files/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/walked_folder.h"

namespace platform {

namespace {

// The home folder that the password database gives this user's account; empty when it gives
// none.
std::filesystem::path AccountHome() {
    // sysconf gives only a hint, and -1 when there is none; the loop below copes with a hint that
    // is too small.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means that the entry's strings did not fit, so the lookup is repeated with twice the
    // room: 1024 bytes, then 2048, then 4096.
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // An account that is not in the database gives error 0 with a null result, so both are
    // checked.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    // pw_dir points into the buffer; building the path copies it before the buffer is gone.
    return found->pw_dir;
}

}  // namespace

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    // This link names the running executable whatever the working directory is. The error_code
    // form keeps a failed read from throwing, so the current folder can stand in.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path();
    return exe.parent_path();
}

std::filesystem::path LocalApplicationData() {
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks. With HOME=/home/u the
    // result is then /home/u/.local/share.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return data;
    }
    std::filesystem::path home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
        home = variable;
    } else {
        home = AccountHome();
    }
    if (home.empty()) {
        throw PathError("No data folder: HOME is not set and the account " +
                        std::to_string(::geteuid()) +
                        " has no home folder in the password database");
    }
    return home / ".local" / "share";
}

std::filesystem::path UserProgramFolder(const std::filesystem::path& localApplicationData) {
    return localApplicationData / "VORLIXAPP" / "LUMO";
}

namespace {

std::filesystem::path DataFolder(const std::filesystem::path& localApplicationData) {
    return UserProgramFolder(localApplicationData) / "data";
}

}  // namespace

std::filesystem::path SettingsFile(const std::filesystem::path& localApplicationData) {
    return DataFolder(localApplicationData) / "settings.xml";
}

std::filesystem::path RoutesFolder(const std::filesystem::path& localApplicationData) {
    return DataFolder(localApplicationData) / "routes";
}

std::filesystem::path FeaturesFile(const std::filesystem::path& localApplicationData) {
    return DataFolder(localApplicationData) / "features";
}

std::filesystem::path RoadsFile(const std::filesystem::path& localApplicationData) {
    return DataFolder(localApplicationData) / "roads";
}

std::filesystem::path LogsFolder(const std::filesystem::path& localApplicationData) {
    return UserProgramFolder(localApplicationData) / "logs";
}

std::filesystem::path InstallerFile(const std::filesystem::path& localApplicationData) {
    return UserProgramFolder(localApplicationData) / "packages" / "beta.exe";
}

std::filesystem::path OverlayProgramFile(const std::filesystem::path& localApplicationData) {
    return UserProgramFolder(localApplicationData) / "vorlum3overlay.exe";
}

std::filesystem::path WebViewProfileFolder(const std::filesystem::path& localApplicationData) {
    return UserProgramFolder(localApplicationData) / "WV2P";
}

void CreatePrivateFolders(const std::filesystem::path& root, const std::filesystem::path& folder) {
    WalkedFolder::OpenPrivate(root, folder);
}

}  // namespace platform
