#pragma once
// Work done as another local user, for the tests of what that user can and cannot do to ours.
// It runs in a child process that drops to the user (needs root: the caller skips otherwise).
#include <sys/types.h>

#include <functional>

namespace test_support {

// The unprivileged account every Linux system has.
inline constexpr uid_t kNobody = 65534;

// Whether the test runs as root, and so can act as another user.
bool RunsAsRoot();

// Starts `work` in a child process running as user and group `uid`, with no supplementary
// groups; the child ends with `work`'s result as its exit status (99 when it cannot become the
// user). Returns the child's process id.
pid_t StartAsUser(uid_t uid, const std::function<int()>& work);

// As StartAsUser, with `group` as the child's group and `prepare` run in the child first, still
// as root; a `prepare` that answers false ends the child with 98.
pid_t StartAsUser(uid_t uid, gid_t group, const std::function<bool()>& prepare,
                  const std::function<int()>& work);

// Waits for a child of StartAsUser and returns its exit status, -1 when it did not exit.
int WaitForChild(pid_t child);

// StartAsUser, then WaitForChild.
int RunAsUser(uid_t uid, const std::function<int()>& work);

}  // namespace test_support
