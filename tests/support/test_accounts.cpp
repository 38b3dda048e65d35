/*
 * Keeps edited copies of the account files in memory and writes them to a temporary folder when a
 * run starts. The child enters its own mount namespace, binds the copies over the real files and
 * does the work as the given user. Entries have to be added before the run that needs them.
 */
#include "tests/support/test_accounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/other_user.h"

namespace test_support {

namespace {

std::string ReadWhole(const char* file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string whole = text.str();
    // Without this, the first added entry would be glued to an unterminated last line.
    if (!whole.empty() && whole.back() != '\n') whole += '\n';
    return whole;
}

// Mounts `copy` over `file` in this process's mount namespace.
bool MountOver(const std::string& copy, const char* file) {
    return ::mount(copy.c_str(), file, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

TestAccounts::TestAccounts() : passwd_(ReadWhole("/etc/passwd")), group_(ReadWhole("/etc/group")) {}

void TestAccounts::AddUser(const std::string& name, uid_t uid, gid_t primaryGroup) {
    passwd_ += name + ":x:" + std::to_string(uid) + ":" + std::to_string(primaryGroup) +
               "::/nonexistent:/usr/sbin/nologin\n";
}

void TestAccounts::AddGroup(const std::string& name, gid_t gid,
                            const std::vector<std::string>& members) {
    std::string list;
    // Members a and b give "a,b"; no members leave the field empty.
    for (const std::string& member : members) list += (list.empty() ? "" : ",") + member;
    group_ += name + ":x:" + std::to_string(gid) + ":" + list + "\n";
}

int TestAccounts::RunAs(uid_t uid, gid_t group, const std::function<int()>& work) const {
    const std::string passwd = (folder_ / "passwd").string();
    const std::string groups = (folder_ / "group").string();
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the child mounts them.
    std::ofstream(passwd) << passwd_;
    std::ofstream(groups) << group_;
    const auto prepare = [&] {
        // Propagation is made private before the bind mounts, which could otherwise spread to the
        // parent's namespace.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               MountOver(passwd, "/etc/passwd") && MountOver(groups, "/etc/group");
    };
    return WaitForChild(StartAsUser(uid, group, prepare, [&] {
        ::umask(002);
        return work();
    }));
}

}  // namespace test_support
