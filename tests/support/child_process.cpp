/*
 * Starts a program with fork and exec, its output on a pipe and its input on another pipe or
 * /dev/null. ReadLine collects the output in pending_ and hands it out line by line, and WaitFor
 * filters those lines. pid_ is positive only while the child is uncollected: Wait and KillGroup
 * reset it, so that a number the system may give to another process is not signalled later.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

extern char** environ;

namespace test_support {

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, Input input) {
    int pipeEnds[2];
    // Close-on-exec keeps these ends out of other programs the test starts; a write end held there
    // would keep the output from ever reaching its end. The copies dup2 makes lack the flag and
    // survive the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int inputEnds[2] = {-1, -1};
    if (input == Input::FromTest) {
        if (pipe2(inputEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // A process that stopped reading fails WriteLine instead of ending the test.
        signal(SIGPIPE, SIG_IGN);
    }
    std::vector<std::string> args = {program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: only the exec follows it in the child.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& added : environment) {
            // The name keeps its equals sign, so an added "PATH=/x" replaces "PATH=..." but not
            // "PATHEXT=...".
            auto name = added.substr(0, added.find('=') + 1);
            replaced = replaced || variable.starts_with(name);
        }
        if (!replaced) variables.emplace_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        // An ignored signal stays ignored across exec, so the default is restored for the program.
        signal(SIGPIPE, SIG_DFL);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(inputEnds[0] >= 0 ? inputEnds[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // Leaves without running the test's exit handlers or flushing its copied buffers. Wait
        // reports a program that could not be started as 127.
        _exit(127);
    }
    // Set in both parent and child, so the group exists whichever runs first.
    setpgid(pid, pid);
    // With its own copy of the write end open, the parent would never see the output end.
    close(pipeEnds[1]);
    if (inputEnds[0] >= 0) close(inputEnds[0]);
    pid_ = pid;
    output_ = pipeEnds[0];
    input_ = inputEnds[1];
}

ChildProcess::~ChildProcess() {
    KillGroup();
    if (output_ >= 0) close(output_);
    if (input_ >= 0) close(input_);
}

bool ChildProcess::WriteLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        // A pipe may take only part of the text, so the loop goes on from where the last write
        // stopped.
        const ssize_t n = write(input_, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the time is checked, even when none is left. If one
        // read brings "a\nb\nc", two calls return "a" and "b", and "c" waits for its line end.
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::WaitFor(const std::string& prefix,
                                                 std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Lines that don't match are dropped for good. With prefix "port", the line "port 80" gives
    // "80".
    while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
        if (line->starts_with(prefix + " ")) return line->substr(prefix.size() + 1);
    }
    return std::nullopt;
}

void ChildProcess::Pause() {
    kill(pid_, SIGSTOP);
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child, not just an ended one.
    waitpid(pid_, &status, WUNTRACED);
}

void ChildProcess::Resume() {
    kill(pid_, SIGCONT);
}

int ChildProcess::Wait() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::KillGroup() {
    // Without a child, -pid_ would be 1, the system's first process. The negative number below
    // addresses the whole group.
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void Terminate(int pid) {
    kill(pid, SIGTERM);
}

}  // namespace test_support
