/*
 * Forks a child that gives up root for another user's ids, runs the work there and hands the
 * result back as an exit status, of which only the low eight bits survive.
 */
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
    return StartAsUser(uid, static_cast<gid_t>(uid), {}, work);
}

pid_t StartAsUser(uid_t uid, gid_t group, const std::function<bool()>& prepare,
                  const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (prepare && !prepare()) ::_exit(98);
    // Groups go first, since after the user id changes the child may no longer set them. Setting
    // real, effective and saved ids leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
        ::_exit(99);
    }
    ::_exit(work());
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait; only other errors end it.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsUser(uid_t uid, const std::function<int()>& work) {
    return WaitForChild(StartAsUser(uid, work));
}

}  // namespace test_support
