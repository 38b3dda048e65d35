#pragma once
// Runs one of the project's scripts/ the way a developer does, for the scripts' own tests.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

struct ScriptRun {
    std::string Output;  // what it wrote to its standard output
    int Status = -1;     // its exit status
};

inline std::filesystem::path ScriptPath(const std::string& name) {
    return std::filesystem::path(LUMO_TEST_DATA_DIR).parent_path().parent_path() / "scripts" / name;
}

// Runs `command` through the shell; its standard error goes where the test's goes.
inline ScriptRun RunCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    ScriptRun run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.Output.append(buffer, n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace test_support
