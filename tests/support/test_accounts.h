#pragma once
// Accounts and groups of a test's own, as a system that gives each user a private group sets them
// up: copies of the system's account and group files with the test's entries added, which only a
// child process sees, through a mount namespace of its own where the copies are mounted over
// /etc/passwd and /etc/group. The system's own files are never changed. Needs root, as the other
// tests that act as another user do.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"

namespace test_support {

class TestAccounts {
public:
    TestAccounts();

    // An account with `primaryGroup` as its primary group.
    void AddUser(const std::string& name, uid_t uid, gid_t primaryGroup);
    // A group listing `members` as its members.
    void AddGroup(const std::string& name, gid_t gid, const std::vector<std::string>& members = {});

    // Runs `work` in a child process that sees these accounts, as the user `uid` with the group
    // `group` and the file-creation mask 002 that such systems give their users; returns its exit
    // status (98 when the accounts could not be put in place, 99 when the child could not become
    // the user).
    int RunAs(uid_t uid, gid_t group, const std::function<int()>& work) const;

private:
    TempDirectory folder_{"lumo-test-accounts"};
    std::string passwd_;
    std::string group_;
};

}  // namespace test_support
