/*
 * Turns a SpawnRequest into a running child and a shared handle that follows its exit. Spawn
 * builds the argument and environment arrays and the spawn settings, starts the child, then leaves
 * a detached thread in WaitForExit. The queries only peek at the exit; WaitForExit is what
 * collects the child. mutex_ guards exited_ and exit_, and the collection happens under it once
 * exited_ is set, so while the lock is held and exited_ is false, pid_ still names the child.
 */
#include "platform/linux/processes/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/linux/files/private_runtime_folder.h"
#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/wine_variables.h"

extern char** environ;

namespace platform::linux_detail {

namespace {

// Descriptors of ours are first copied this high, so that handing them over under small
// numbers never overwrites one still to be handed over.
constexpr int kFirstStagingDescriptor = 100;

std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// This process's environment with `changes` put over it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = NameOf(*entry);
        // Names are compared whole: a change "A=2" drops the inherited "A=1" but keeps "AB=1".
        const bool replaced = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
            return NameOf(change) == name;
        });
        if (!replaced) merged.emplace_back(*entry);
    }
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

// The pointers lead into the strings of `words`, which must outlive the result and stay unmodified
// while it is in use.
std::vector<char*> NullTerminated(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The spawn settings: a new process group, no blocked signals, every signal at its default, and
// the asked-for descriptors under their numbers with every other one beyond 2 closed.
class SpawnSettings {
public:
    explicit SpawnSettings(const std::vector<std::pair<int, int>>& descriptors) {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        ::sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // Starting at 2 covers a request without descriptors: the loop below does nothing and
        // closing begins at 3.
        int highest = 2;
        for (const auto& [ours, theirs] : descriptors) {
            // The staged copy closes itself on exec, while the duplicate dup2 makes under `theirs`
            // does not inherit that flag and stays open in the program.
            const int staged = ::fcntl(ours, F_DUPFD_CLOEXEC, kFirstStagingDescriptor);
            if (staged < 0) {
                throw ProcessError(std::string("cannot hand over a descriptor: ") +
                                   std::strerror(errno));
            }
            staged_.push_back(staged);
            ::posix_spawn_file_actions_adddup2(&actions_, staged, theirs);
            highest = std::max(highest, theirs);
        }
        // For the numbers 3 and 5, `highest` is 5: 4 is closed singly and everything from 6 up at
        // once. Actions run in the order they were added, so the closing must come after the dup2
        // calls, whose staged sources may lie in that range.
        for (int fd = 3; fd <= highest; ++fd) {
            const bool handedOver =
                std::any_of(descriptors.begin(), descriptors.end(),
                            [fd](const auto& pair) { return pair.second == fd; });
            if (!handedOver) ::posix_spawn_file_actions_addclose(&actions_, fd);
        }
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, highest + 1);
    }
    ~SpawnSettings() {
        for (const int fd : staged_) ::close(fd);
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawnattr_t* Attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    // Owned copies that the actions refer to by number, so they must stay open until posix_spawnp
    // has returned.
    std::vector<int> staged_;
};

}  // namespace

SpawnRequest InWine(const WineEnvironment& wine, const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) {
    SpawnRequest request;
    // The loader becomes the first word, which Spawn runs, and the Windows program is its first
    // argument.
    request.arguments = {wine.Loader.string(), program.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = {std::string(kPrefixVariable) + "=" + wine.Prefix.string()};
    return request;
}

void SpawnedProcess::KillTree() {
    std::lock_guard lock(mutex_);
    // The negative id addresses the whole group, whose id equals the child's because it was
    // spawned with process group 0.
    if (!exited_) {
        ::kill(-pid_, SIGKILL);
    }
}

bool SpawnedProcess::ExitedLocked() const {
    if (exited_) return true;
    // Not collected yet (that happens under the lock), so the id is still this process's.
    siginfo_t info{};
    // WNOHANG makes waitid succeed for a running child too, leaving si_pid at 0, hence the
    // comparison. WNOWAIT leaves the exit for WaitForExit to collect.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
        exit_ = info;
        exited_ = true;
    }
    return exited_;
}

bool SpawnedProcess::HasExited() const {
    std::lock_guard lock(mutex_);
    return ExitedLocked();
}

std::string SpawnedProcess::ExitDescription() const {
    std::lock_guard lock(mutex_);
    if (!ExitedLocked()) return "";
    // si_status holds the exit code here, and the signal number when a signal ended the process.
    if (exit_.si_code == CLD_EXITED) return "exit code " + std::to_string(exit_.si_status);
    return "signal " + std::to_string(exit_.si_status);
}

bool SpawnedProcess::WaitForExitFor(std::chrono::milliseconds limit) const {
    Descriptor exitNotice;
    {
        std::lock_guard lock(mutex_);
        if (ExitedLocked()) return true;
        // Opened while the process is not collected: it names this process however long it
        // waits.
        exitNotice.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    if (exitNotice.Get() < 0) return HasExited();
    // Fixed once, so an interrupted poll resumes with what is left: of 500 ms, 300 remain after
    // 200. A negative timeout would make poll wait forever, hence the floor of 0.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{exitNotice.Get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        break;
    }
    // Whatever ended the poll, the answer comes from the recorded or current exit state.
    return HasExited();
}

void SpawnedProcess::WaitForExit() {
    siginfo_t info{};
    // Blocks without the lock, so the other methods stay usable meanwhile; WNOWAIT keeps the id
    // reserved until the lock is taken below.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    // A query may have recorded the exit already.
    if (!exited_) {
        exit_ = info;
        exited_ = true;
    }
    int status = 0;
    // The child has already ended, so this does not hold the lock for long.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<SpawnedProcess> Spawn(const SpawnRequest& request, std::function<void()> onExited) {
    // A copy, because argv needs writable strings. The first word is both argv[0] and the program
    // to start, so the request must hold at least one.
    std::vector<std::string> words = request.arguments;
    std::vector<char*> argv = NullTerminated(words);
    // The program finds the sockets of this process where this process keeps them.
    std::vector<std::string> changes;
    if (auto folder = linux_adapter::RuntimeFolderForChildren()) changes.push_back(*folder);
    changes.insert(changes.end(), request.environment.begin(), request.environment.end());
    std::vector<std::string> environment = MergedEnvironment(changes);
    std::vector<char*> envp = NullTerminated(environment);

    const SpawnSettings settings(request.descriptors);
    pid_t pid = 0;
    const int result = ::posix_spawnp(&pid, words[0].c_str(), settings.Actions(),
                                      settings.Attributes(), argv.data(), envp.data());
    // posix_spawnp returns its error number instead of setting errno.
    if (result != 0) {
        throw ProcessError("cannot start " + words[0] + ": " + std::strerror(result));
    }
    auto process = std::make_shared<SpawnedProcess>(pid);
    // The captured pointer keeps the process object alive until the exit is collected, even if the
    // caller drops its own. The callback runs after the lock is released, so it may query the
    // process.
    std::thread([process, onExited = std::move(onExited)] {
        process->WaitForExit();
        if (onExited) {
            try {
                onExited();
            } catch (...) {
                // Nobody above this thread could take it.
            }
        }
    }).detach();
    return process;
}

}  // namespace platform::linux_detail
