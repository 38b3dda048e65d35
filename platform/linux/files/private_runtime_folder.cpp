/*
 * Settles which folder holds the user's sockets and passes the choice on to child processes.
 * PrivateRuntimeFolder uses a checked folder under XDG_RUNTIME_DIR, or else the one FreshFolder of
 * the process, which prefers an inherited folder to making its own. RuntimeFolderForChildren only
 * reports what FreshFolder has already settled, so a child started before the first
 * PrivateRuntimeFolder call is handed nothing.
 */
#include "platform/linux/files/private_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/paths.h"

namespace platform::linux_adapter {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowFolderError(const std::string& what, const fs::path& folder) {
    throw PathError(what + " " + folder.string() + ": " + std::strerror(errno));
}

// True for a real folder (not a link) owned by this user and closed to everybody else.
bool IsPrivate(const fs::path& folder) {
    struct stat status {};
    // lstat does not follow a link, so a link fails S_ISDIR even when it leads to a private
    // folder. The mask 077 covers group and others: 0700 & 077 is 0 and passes, 0750 & 077 is 050
    // and fails.
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::optional<fs::path> AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value starts with its terminating null, so it counts as unset, as a relative path
    // does.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// The fresh folder of this process, made at the first use; removed again at the process's end
// when nothing is left in it.
class FreshFolder {
public:
    ~FreshFolder() {
        // Only path_ is removed; an inherited folder is left to the process that made it.
        if (!path_.empty()) ::rmdir(path_.c_str());
    }

    fs::path Get(const std::function<void(const std::string&)>& note) {
        std::lock_guard lock(mutex_);
        if (!path_.empty()) return path_;
        if (const auto inherited = AbsoluteVariable(kInheritedVariable);
            inherited && IsPrivate(*inherited)) {
            inherited_ = *inherited;
            return inherited_;
        }
        std::error_code error;
        fs::path temporary = fs::temp_directory_path(error);
        if (error) temporary = "/tmp";
        // mkdtemp overwrites the six X in this buffer, so after the call the string holds the real
        // name.
        std::string pattern = (temporary / "vorlix-lumo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ThrowFolderError("cannot create a folder in", temporary);
        path_ = pattern;
        if (note) {
            note("XDG_RUNTIME_DIR is not set: the overlay's pipe lives in the new private folder " +
                 path_.string() + ".");
        }
        return path_;
    }

    std::optional<fs::path> Current() {
        std::lock_guard lock(mutex_);
        if (!path_.empty()) return path_;
        if (!inherited_.empty()) return inherited_;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    fs::path path_;       // made by this process
    fs::path inherited_;  // handed to this process by the one that started it
};

FreshFolder& ThisProcessFolder() {
    static FreshFolder folder;
    return folder;
}

}  // namespace

fs::path PrivateRuntimeFolder(const std::function<void(const std::string&)>& note) {
    const auto runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime) return ThisProcessFolder().Get(note);

    const fs::path folder = *runtime / "vorlix-lumo";
    // EEXIST is the usual case after the first run; IsPrivate below then judges what is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowFolderError("cannot create the folder", folder);
    }
    if (!IsPrivate(folder)) {
        throw PathError("the folder " + folder.string() + " is not private to this user");
    }
    return folder;
}

std::optional<std::string> RuntimeFolderForChildren() {
    if (AbsoluteVariable("XDG_RUNTIME_DIR")) return std::nullopt;
    if (auto folder = ThisProcessFolder().Current()) {
        return std::string(kInheritedVariable) + "=" + folder->string();
    }
    return std::nullopt;
}

}  // namespace platform::linux_adapter
