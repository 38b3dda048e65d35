#pragma once
// Windows programs of the tests, run under real Wine in the tests' own prefix (made once per test
// run by the wine_prefix fixture, tests/support/wine-prefix), and what the tests look at around
// them: their records and the processes left behind.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipes/pipe_relay.h"
#include "platform/wine/wine_environment.h"

namespace test_support {

// The tests' prefix with the system's Wine. The first call also sets this process's environment
// for the Wine programs it starts: no diagnostics, and no session bus of Wine's own; so call it
// before the test starts threads of its own.
platform::WineEnvironment TestWine();

// A folder for a test's own prefixes and the links to them, beside the tests' prefix in the
// build folder: Wine is not started in a prefix that other users could change, so never in one
// under the system's folder for temporary files, which everybody may write.
std::filesystem::path PrefixTestFolder();

// A loader of its own for the system's Wine, as a game's WINELOADER may be: a script in
// `folder` that runs the `wine` found in PATH. Throws std::runtime_error without Wine.
std::filesystem::path WineLoaderWrapper(const std::filesystem::path& folder);

// Relays run from the pipe relay of this build.
std::unique_ptr<platform::IPipeRelays> TestRelays(
    platform::RelayLink link = platform::RelayLink::Socketpair);

// Runs a Windows program under TestWine() and waits for its end, at most `timeout`; false when
// it had to be killed.
bool RunInWine(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The ids of the processes whose command line holds `text`. A Wine program's command line is its
// Windows path and its arguments, separated by NULs.
std::vector<int> ProcessesWith(std::string_view text);

// Those of them that this process started itself (its children).
std::vector<int> ChildrenWith(std::string_view text);

// /proc/<pid>/cmdline, and the entries of /proc/<pid>/environ; empty once the process is gone.
std::string CommandLineOf(int pid);
std::vector<std::string> EnvironmentOf(int pid);

// A stand-in for the running game as Wine's processes show it to others: a process that waits
// with `environment` (WINEPREFIX, WINELOADER, ...) as its whole environment, run as `user` when
// given (which needs root). Killed with the object.
class ProcessWithEnvironment {
public:
    explicit ProcessWithEnvironment(std::vector<std::string> environment,
                                    std::optional<uid_t> user = std::nullopt);
    ~ProcessWithEnvironment();
    ProcessWithEnvironment(const ProcessWithEnvironment&) = delete;
    ProcessWithEnvironment& operator=(const ProcessWithEnvironment&) = delete;

    int Id() const { return pid_; }

private:
    int pid_ = 0;
};

// The Windows stand-in for the overlay program (tests/support/windows/test_pipe_overlay.cpp),
// copied into `folder` under `fileName`; its script and record are beside it.
class WindowsTestOverlay {
public:
    explicit WindowsTestOverlay(const std::filesystem::path& folder,
                                const std::string& fileName = "vorlum3overlay.exe");

    const std::filesystem::path& Program() const { return program_; }

    // What the overlay does once it is connected (see the program's opening comment).
    void Script(const std::vector<std::string>& lines) const;

    // The record's lines that start with `prefix`, without it.
    std::vector<std::string> Record(std::string_view prefix = "") const;

    // Runs it against the pipe `pipeName` to its end; false when it had to be killed.
    bool Run(const std::string& pipeName) const;

private:
    std::filesystem::path program_;
};

}  // namespace test_support
