#pragma once
// Programs started with posix_spawn: no shell, each argument handed over as it is, the program in
// a process group of its own so that killing the group takes its children along, every signal at
// its default, and no descriptor of ours beyond the standard three and those asked for. One
// thread per program waits for its exit.
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes/process_launcher.h"
#include "platform/processes/wine_environment.h"

namespace platform::linux_detail {

struct SpawnRequest {
    // The program and its arguments; a program without a '/' is looked up in PATH.
    std::vector<std::string> arguments;
    // "NAME=value" entries that replace or add to this process's environment.
    std::vector<std::string> environment;
    // Descriptors of ours the program gets, each as {ours, its number in the program}.
    std::vector<std::pair<int, int>> descriptors;
};

// `program` with `arguments` run by Wine's loader in the prefix of `wine`.
SpawnRequest InWine(const WineEnvironment& wine, const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);

class SpawnedProcess final : public ILaunchedProcess {
public:
    explicit SpawnedProcess(int pid) : pid_(pid) {}

    int Id() const override { return pid_; }
    void KillTree() override;
    // True as soon as the kernel has the exit, also before the waiting thread collected it.
    bool HasExited() const override;

    // How the process ended ("exit code 3", "signal 9"); empty while it runs.
    std::string ExitDescription() const;

    // Waits at most `limit` for the exit; true when it came.
    bool WaitForExitFor(std::chrono::milliseconds limit) const;

    // Waits for the exit, then collects the process. Until it is collected neither its id nor
    // its group's id can go to another process, so KillTree never reaches a stranger.
    void WaitForExit();

private:
    // Takes the exit from the kernel if it has one, without collecting the process.
    bool ExitedLocked() const;

    const int pid_;
    mutable std::mutex mutex_;
    mutable bool exited_ = false;
    mutable siginfo_t exit_{};  // the kernel's word on the exit, once exited_
};

// Starts the program; `onExited` is called once, on the waiting thread, when it has exited
// (what it throws is dropped). Throws ProcessError when it cannot be started.
std::shared_ptr<SpawnedProcess> Spawn(const SpawnRequest& request, std::function<void()> onExited);

}  // namespace platform::linux_detail
