#pragma once
// Port: starting another program and following it until it exits.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/processes/wine_environment.h"

namespace platform {

// The program could not be started.
class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A program the launcher started.
class ILaunchedProcess {
public:
    virtual ~ILaunchedProcess() = default;

    // The process id.
    virtual int Id() const = 0;

    // Kills the process together with every process it started. Does nothing once the process
    // has exited.
    virtual void KillTree() = 0;

    // True once the process has exited.
    virtual bool HasExited() const = 0;
};

class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;

    // Starts `program` with `arguments`, each handed over as one argument as it is (no shell
    // reads them), in this process's working folder and environment. A Windows executable runs
    // through Wine. `onExited` is called once, on a thread of the launcher, when the process has
    // exited, whether by itself or killed; what it throws is dropped. Throws ProcessError when
    // the program cannot be started.
    virtual std::shared_ptr<ILaunchedProcess> Start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::function<void()> onExited) = 0;

    // Starts the Windows program `program` with `arguments` under Wine: `wine`'s loader runs it
    // in `wine`'s prefix. Otherwise as Start.
    virtual std::shared_ptr<ILaunchedProcess> StartInWine(const WineEnvironment& wine,
                                                          const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments,
                                                          std::function<void()> onExited) = 0;
};

// True when `program` is a Windows executable: a regular file that starts with "MZ". Whatever is
// at the name is opened without blocking.
bool IsWindowsExecutable(const std::filesystem::path& program);

// A launcher that runs Windows executables with `wineCommand` (looked up in PATH when it names
// no folder).
std::unique_ptr<IProcessLauncher> MakeProcessLauncher(std::string wineCommand = "wine");

// The id of this process.
int CurrentProcessId();

}  // namespace platform
