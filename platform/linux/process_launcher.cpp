// Programs started with posix_spawn: no shell, each argument handed over as it is, the program in
// a process group of its own so that killing the group takes its children along. A Windows
// executable (a file that starts with "MZ") runs through Wine. One thread per program waits for
// its exit.
#include "platform/process_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool IsWindowsExecutable(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    char magic[2] = {};
    return file.read(magic, sizeof(magic)) && magic[0] == 'M' && magic[1] == 'Z';
}

class SpawnedProcess final : public ILaunchedProcess {
public:
    explicit SpawnedProcess(pid_t pid) : pid_(pid) {}

    int Id() const override { return pid_; }

    void KillTree() override {
        std::lock_guard lock(mutex_);
        if (!exited_) {
            ::kill(-pid_, SIGKILL);
        }
    }

    bool HasExited() const override {
        std::lock_guard lock(mutex_);
        return exited_;
    }

    // Waits for the exit, then reaps the process. Until it is reaped neither its id nor its
    // group's id can be given to another process, so KillTree never reaches a stranger.
    void WaitForExit() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        std::lock_guard lock(mutex_);
        exited_ = true;
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    const pid_t pid_;
    mutable std::mutex mutex_;
    bool exited_ = false;
};

// The spawn settings: a new process group, no blocked signals, every signal at its default,
// and no descriptor of ours beyond the standard three.
class SpawnSettings {
public:
    SpawnSettings() {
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
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnSettings() {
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
};

class SpawningLauncher final : public IProcessLauncher {
public:
    explicit SpawningLauncher(std::string wineCommand) : wineCommand_(std::move(wineCommand)) {}

    std::shared_ptr<ILaunchedProcess> Start(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            std::function<void()> onExited) override {
        const bool throughWine = IsWindowsExecutable(program);
        std::vector<std::string> words;
        if (throughWine) {
            words.push_back(wineCommand_);
        }
        words.push_back(program.string());
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);

        const SpawnSettings settings;
        pid_t pid = 0;
        const int result = throughWine ? ::posix_spawnp(&pid, words[0].c_str(), settings.Actions(),
                                                        settings.Attributes(), argv.data(), environ)
                                       : ::posix_spawn(&pid, words[0].c_str(), settings.Actions(),
                                                       settings.Attributes(), argv.data(), environ);
        if (result != 0) {
            throw ProcessError("cannot start " + words[0] + ": " + std::strerror(result));
        }
        auto process = std::make_shared<SpawnedProcess>(pid);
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

private:
    std::string wineCommand_;
};

}  // namespace

std::unique_ptr<IProcessLauncher> MakeProcessLauncher(std::string wineCommand) {
    return std::make_unique<SpawningLauncher>(std::move(wineCommand));
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

}  // namespace platform
