#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

bool RunsAsRoot() {
    return ::geteuid() == 0;
}

pid_t StartAsUser(uid_t uid, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
        ::_exit(99);
    }
    ::_exit(work());
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsUser(uid_t uid, const std::function<int()>& work) {
    return WaitForChild(StartAsUser(uid, work));
}

}  // namespace test_support
