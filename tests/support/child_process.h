#pragma once
// A real child process for tests: started in a process group of its own, its standard output
// read line by line; the whole group is killed when the object goes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
public:
    // Where the process reads its standard input from: nothing (/dev/null), or what the test
    // writes with WriteLine.
    enum class Input { None, FromTest };

    // Runs `program` with `arguments` (its first argument is the program's path), in this
    // process's environment with the "NAME=value" entries of `environment` added or replaced.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}, Input input = Input::None);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }

    // The next line the process (or a child sharing its output) writes, without the line end;
    // nothing when none comes within `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // The next line that starts with `prefix` followed by a blank, without that prefix and blank.
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout);

    // Writes `line` and a line end to the process's standard input (Input::FromTest); false when
    // the process no longer reads it.
    bool WriteLine(const std::string& line);

    // Stops the process (SIGSTOP) and returns once it is stopped; lets it go on again.
    void Pause();
    void Resume();

    // Waits for the process to end by itself and collects it; its exit status.
    int Wait();

    // Kills every process of the group and collects the child.
    void KillGroup();

private:
    int pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
};

// Asks one process (not its group) to end.
void Terminate(int pid);

}  // namespace test_support
