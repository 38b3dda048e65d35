#include "platform/linux/wine_process_list.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/linux/windows_programs.h"

extern char** environ;

namespace platform::linux_detail {
namespace {

using Clock = std::chrono::steady_clock;
// Starting a Windows program in a prefix whose server runs takes about a tenth of a second; the
// limit leaves room for a machine under load.
constexpr auto kListerTimeLimit = std::chrono::seconds(10);
constexpr int kWaitSliceMilliseconds = 50;

template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits at the first `count` tabs; the last part keeps any further tabs.
std::vector<std::string_view> SplitFields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

// "<X11 window>:<window handle>".
std::optional<WineWindow> ParseWindow(std::string_view text) {
    auto colon = text.find(':');
    WineWindow window;
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), window.X11) ||
        !ParseNumber(text.substr(colon + 1), window.Handle)) {
        return std::nullopt;
    }
    return window;
}

std::optional<WindowsProcess> ParseProcessLine(std::string_view line) {
    auto fields = SplitFields(line, 5);
    if (fields.size() != 6 || fields[0] != "process") return std::nullopt;
    WindowsProcess process;
    if (!ParseNumber(fields[1], process.Id) || !ParseNumber(fields[2], process.ParentId) ||
        !ParseNumber(fields[3], process.CreationTime)) {
        return std::nullopt;
    }
    if (fields[4] != "-") {
        std::string_view windows = fields[4];
        while (true) {
            auto comma = windows.find(',');
            auto window = ParseWindow(windows.substr(0, comma));
            if (!window) return std::nullopt;
            process.Windows.push_back(*window);
            if (comma == std::string_view::npos) break;
            windows.remove_prefix(comma + 1);
        }
    }
    process.ImagePath = std::string(fields[5]);
    return process;
}

// The environment of this process with the prefix and quiet Wine diagnostics.
std::vector<std::string> ListerEnvironment(const WineSetup& setup) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view variable(*entry);
        if (variable.starts_with("WINEPREFIX=") || variable.starts_with("WINEDEBUG=")) continue;
        variables.emplace_back(variable);
    }
    variables.push_back("WINEPREFIX=" + setup.Prefix.string());
    variables.push_back("WINEDEBUG=-all");
    return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the command and returns what it wrote to its standard output once it has ended with
// status 0; nothing otherwise, or when it takes longer than the time limit or `stop` comes.
std::optional<std::string> RunForOutput(std::vector<std::string> command,
                                        std::vector<std::string> environment,
                                        std::stop_token stop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto argv = Pointers(command);
    auto envp = Pointers(environment);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }

    std::string output;
    bool complete = false;
    auto deadline = Clock::now() + kListerTimeLimit;
    while (!stop.stop_requested() && Clock::now() < deadline) {
        pollfd ready{ends[0], POLLIN, 0};
        if (::poll(&ready, 1, kWaitSliceMilliseconds) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (complete && !stop.stop_requested() && Clock::now() < deadline) {
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
            return std::nullopt;
        }
        if (ended < 0) return std::nullopt;
        ::usleep(kWaitSliceMilliseconds * 1000 / 5);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<WindowsProcess>> ParseWindowsProcessList(std::string_view output) {
    std::vector<WindowsProcess> processes;
    while (!output.empty()) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "end") return output.empty() ? std::optional(processes) : std::nullopt;
        auto process = ParseProcessLine(line);
        if (!process) return std::nullopt;
        processes.push_back(std::move(*process));
    }
    return std::nullopt;  // no closing line
}

std::optional<std::vector<WindowsProcess>> ListWindowsProcesses(const WineSetup& setup,
                                                                std::stop_token stop) {
    auto lister = WindowsProgramPath(kProcessListerFile);
    if (!lister) return std::nullopt;
    auto output = RunForOutput({setup.Loader, lister->string()}, ListerEnvironment(setup), stop);
    if (!output) return std::nullopt;
    return ParseWindowsProcessList(*output);
}

}  // namespace platform::linux_detail
