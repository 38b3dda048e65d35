/*
 * Checks that programs are started, reported and ended as callers of the launcher expect, using
 * small shell scripts as the programs. The scripts leave what they saw, their arguments or a
 * child's pid, in files beside themselves, and the tests read these back. Exits arrive through a
 * handler that counts them, so a test can wait for the first and also notice a second. Files
 * written by a script are read only after its exit, or polled for while it still runs.
 */
#include "platform/processes/process_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/event_count.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path WriteScript(const fs::path& path, const std::string& body) {
    // The stream is a temporary, closed at the end of this statement. The script must be closed
    // before it is started, as Linux refuses to run a file that is open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A missing file gives no lines rather than an error, which lets a test poll for a file not yet
// written. An empty line is kept as an empty string.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// True while `pid` runs (a zombie that nobody reaped counts as gone).
bool IsRunning(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    // The line reads like "123 (sleep) S 1 ...": the state letter stands two characters after the
    // closing bracket.
    const auto state = text.find(") ");
    return state != std::string::npos && text[state + 2] != 'Z';
}

class ProcessLauncherTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"process-launcher-test"};
};

TEST_F(ProcessLauncherTest, HandsEachArgumentOverAsItIsAndReportsTheExit) {
    const fs::path program = WriteScript(
        folder_ / "program", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.txt\"\n");
    // A shell would change these: split "a b;c", run the touch, expand "*". The script prints one
    // line per argument, so the empty last one must show up as an empty fifth line.
    const std::vector<std::string> arguments = {"--cookie", "a b;c", "$(touch injected)", "*", ""};
    test_support::EventCount exited;
    auto launcher = platform::MakeProcessLauncher();
    auto process = launcher->Start(program, arguments, exited.Handler());
    EXPECT_GT(process->Id(), 0);
    ASSERT_EQ(exited.WaitForFirst(5s), 1);
    EXPECT_TRUE(process->HasExited());
    EXPECT_EQ(ReadLines(folder_ / "arguments.txt"), arguments);
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists(folder_ / "injected"));
}

TEST_F(ProcessLauncherTest, RunsAWindowsExecutableThroughWine) {
    std::ofstream(folder_ / "overlay.exe", std::ios::binary) << "MZ\x90";
    const fs::path wine = WriteScript(
        folder_ / "wine", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/wine-arguments.txt\"\n");
    test_support::EventCount exited;
    auto launcher = platform::MakeProcessLauncher(wine.string());
    // The returned process is dropped at once; the exit still has to be reported.
    launcher->Start(folder_ / "overlay.exe", {"--pid", "42"}, exited.Handler());
    ASSERT_EQ(exited.WaitForFirst(5s), 1);
    EXPECT_EQ(ReadLines(folder_ / "wine-arguments.txt"),
              (std::vector<std::string>{(folder_ / "overlay.exe").string(), "--pid", "42"}));
}

TEST_F(ProcessLauncherTest, KillTreeEndsTheProgramAndWhatItStarted) {
    const fs::path program = WriteScript(folder_ / "parent",
                                         "sleep 30 &\n"
                                         "echo $! > \"$(dirname \"$0\")/child.pid\"\n"
                                         "wait\n");
    test_support::EventCount exited;
    auto launcher = platform::MakeProcessLauncher();
    auto process = launcher->Start(program, {}, exited.Handler());
    // The shell creates the file before echo fills it, so the wait is for a line and not just for
    // the file.
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return ReadLines(folder_ / "child.pid").size() == 1; }));
    const int child = std::stoi(ReadLines(folder_ / "child.pid")[0]);
    EXPECT_TRUE(IsRunning(child));
    EXPECT_FALSE(process->HasExited());

    process->KillTree();
    ASSERT_EQ(exited.WaitForFirst(5s), 1);
    EXPECT_TRUE(process->HasExited());
    EXPECT_TRUE(test_support::WaitUntil([&] { return !IsRunning(child); }));
    process->KillTree();  // after the exit: nothing happens
    // Leaves time for a wrong second exit report to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(exited.Count(), 1);
}

TEST_F(ProcessLauncherTest, AProgramThatCannotStartIsAnError) {
    auto launcher = platform::MakeProcessLauncher();
    EXPECT_THROW(launcher->Start(folder_ / "missing", {}, {}), platform::ProcessError);
    // A file created this way has no execute permission, so it exists but cannot be run.
    std::ofstream(folder_ / "not-executable") << "data";
    EXPECT_THROW(launcher->Start(folder_ / "not-executable", {}, {}), platform::ProcessError);
}

TEST(CurrentProcessId, IsThisProcess) {
    EXPECT_EQ(platform::CurrentProcessId(), ::getpid());
}

}  // namespace
