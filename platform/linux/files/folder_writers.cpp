// The accounts and groups are looked up through the system's name service (NSS), as every other
// program of the machine sees them.
#include "platform/linux/files/folder_writers.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_detail {

namespace {

// What a lookup of the name service needs for its strings, grown while it asks for more.
class LookupBuffer {
public:
    LookupBuffer() : bytes_(InitialSize()) {}
    char* Data() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    // Doubles the buffer, up to a limit no real entry reaches; false past it.
    bool Grow() {
        if (bytes_.size() >= kMaxBytes) return false;
        bytes_.resize(bytes_.size() * 2);
        return true;
    }

private:
    static constexpr std::size_t kMaxBytes = 1 << 24;
    static std::size_t InitialSize() {
        const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
        return suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
    }
    std::vector<char> bytes_;
};

struct Account {
    std::string name;
    gid_t group;
};

std::optional<Account> AccountOf(uid_t user) {
    LookupBuffer buffer;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(user, &entry, buffer.Data(), buffer.Size(), &found);
        if (error == ERANGE && buffer.Grow()) continue;
        if (error != 0 || found == nullptr) return std::nullopt;
        return Account{found->pw_name, found->pw_gid};
    }
}

// The names the group database lists as the group's members; nothing when the group cannot be
// looked up.
std::optional<std::vector<std::string>> MembersOf(gid_t group) {
    LookupBuffer buffer;
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int error = ::getgrgid_r(group, &entry, buffer.Data(), buffer.Size(), &found);
        if (error == ERANGE && buffer.Grow()) continue;
        if (error != 0 || found == nullptr) return std::nullopt;
        std::vector<std::string> members;
        for (char** member = found->gr_mem; *member != nullptr; ++member) {
            members.emplace_back(*member);
        }
        return members;
    }
}

// Whether an account other than `user` has `group` as its primary group; true when the accounts
// cannot all be read. The name service walks its accounts with one cursor per process, so one
// walk runs at a time.
bool AnotherAccountHasPrimaryGroup(gid_t group, uid_t user) {
    static std::mutex walking;
    std::lock_guard lock(walking);
    ::setpwent();
    LookupBuffer buffer;
    bool another = false;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwent_r(&entry, buffer.Data(), buffer.Size(), &found);
        if (error == ERANGE) {
            if (buffer.Grow()) continue;
            another = true;
            break;
        }
        if (error == ENOENT || found == nullptr) break;
        if (error != 0) {
            another = true;
            break;
        }
        if (found->pw_gid == group && found->pw_uid != user) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

}  // namespace

bool IsPrivateGroupOf(gid_t group, uid_t user) {
    const std::optional<Account> account = AccountOf(user);
    if (!account || account->group != group) return false;
    const std::optional<std::vector<std::string>> members = MembersOf(group);
    if (!members) return false;
    for (const std::string& member : *members) {
        if (member != account->name) return false;
    }
    return !AnotherAccountHasPrimaryGroup(group, user);
}

bool OthersMayWrite(const struct stat& entry) {
    if ((entry.st_mode & S_IWOTH) != 0) return true;
    if ((entry.st_mode & S_IWGRP) == 0) return false;
    const uid_t self = ::geteuid();
    return entry.st_uid != self || !IsPrivateGroupOf(entry.st_gid, self);
}

}  // namespace platform::linux_detail
