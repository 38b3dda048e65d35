#include "platform/process_watch/process_events.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/processes/proc_table.h"
#include "platform/processes/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/process_event_log.h"
#include "tests/support/process_event_sources.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;
using test_support::FakeGameFolder;
using EventLog = test_support::ProcessEventLog;

class ProcessEvents : public ::testing::TestWithParam<ProcessEventSource> {
protected:
    void SetUp() override {
        events_ = test_support::OpenProcessEvents(GetParam());
        if (!events_) GTEST_SKIP() << "this source cannot be opened here";
    }

    FakeGameFolder folder_;
    EventLog log_;  // outlives the source, whose thread calls into it
    std::unique_ptr<platform::IProcessEvents> events_;
};

TEST_P(ProcessEvents, ReportsAStartWithParentAndFullProgramPathThenItsStop) {
    EXPECT_EQ(events_->Source(), GetParam());
    log_.Start(*events_);

    auto child = folder_.StartDirectly("a-program-with-a-long-name.exe", {});
    int pid = test_support::AnnouncedPid(*child);
    auto start = log_.WaitForStart(pid, 5s);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->ParentId, platform::CurrentProcessId());
    EXPECT_EQ(std::filesystem::path(start->ImageFileName),
              std::filesystem::canonical(folder_.Path() / "a-program-with-a-long-name.exe"));

    child->KillGroup();
    EXPECT_TRUE(log_.WaitForStop(pid, 5s));
    EXPECT_EQ(log_.StartsOf(pid), 1);
}

TEST_P(ProcessEvents, ProcessesStartedBeforeStartAreNotReported) {
    auto earlier = folder_.StartDirectly("earlier.exe", {});
    int earlierPid = test_support::AnnouncedPid(*earlier);

    log_.Start(*events_);
    auto later = folder_.StartDirectly("later.exe", {});
    ASSERT_TRUE(log_.WaitForStart(test_support::AnnouncedPid(*later), 5s).has_value());
    EXPECT_EQ(log_.StartsOf(earlierPid), 0);
}

// While a process ends, its program file and command line are gone before it is (here it is left
// uncollected, within its first second): that is no second start under its short name.
TEST_P(ProcessEvents, AProcessEndingWithinItsFirstSecondStartsOnceUnderItsFullName) {
    log_.Start(*events_);
    test_support::ChildProcess child("/bin/sleep", {"600"});
    const int pid = child.Pid();
    auto start = log_.WaitForStart(pid, 30s);
    ASSERT_TRUE(start.has_value());
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(test_support::WaitUntil([&] {
        auto stat = platform::linux_detail::ReadProcStat(pid);
        return stat && stat->State == 'Z';
    }));
    std::this_thread::sleep_for(400ms);  // a few polls
    child.Wait();
    EXPECT_TRUE(log_.WaitForStop(pid, 30s));
    EXPECT_EQ(log_.StartsOf(pid), 1);
    EXPECT_EQ(log_.StopsOf(pid), 1);
    EXPECT_EQ(std::filesystem::path(start->ImageFileName),
              std::filesystem::canonical("/bin/sleep"));
}

// Makes the next process of this PID namespace get `pid` (needs root); false when it cannot.
bool NextPidWillBe(int pid) {
    int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string last = std::to_string(pid - 1);
    bool written = ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
    ::close(fd);
    return written;
}

// A process ends and a new one takes its id at once, long after the first one's start: the
// first one's stop and the new one's start, and later the new one's stop.
TEST_P(ProcessEvents, AnIdTakenOverAtOnceIsAStopAndANewStart) {
    log_.Start(*events_);
    // Another process on the machine may take the id first: a few tries.
    int pid = 0;
    int stopsBefore = 0;
    std::unique_ptr<test_support::ChildProcess> second;
    for (int attempt = 0; attempt < 5 && !second; ++attempt) {
        auto first = folder_.StartDirectly("first.exe", {});
        pid = test_support::AnnouncedPid(*first);
        ASSERT_TRUE(log_.WaitForStart(pid, 30s).has_value());
        // Earlier processes with this id may have ended meanwhile (ids go round quickly once
        // the next id has been chosen): only what follows counts.
        stopsBefore = log_.StopsOf(pid);
        std::this_thread::sleep_for(1200ms);  // past the moments a new process is looked at again
        first->KillGroup();
        if (!NextPidWillBe(pid)) GTEST_SKIP() << "the next process id cannot be chosen (not root)";
        second = folder_.StartDirectly("second.exe", {});
        if (test_support::AnnouncedPid(*second) != pid) second.reset();
    }
    if (!second) GTEST_SKIP() << "another process took the id each time";

    // The new process may be seen before it runs its program too (a copy of this test between
    // fork and exec), which is a start of its own.
    auto secondRuns = [&] {
        auto start = log_.WaitForStart(pid, 0s);
        return std::filesystem::path(start->ImageFileName).filename() == "second.exe";
    };
    EXPECT_TRUE(test_support::WaitUntil(secondRuns, 30s));
    EXPECT_EQ(log_.StopsOf(pid), stopsBefore + 1);
    const int starts = log_.StartsOf(pid);
    second->KillGroup();
    EXPECT_TRUE(test_support::WaitUntil([&] { return log_.StopsOf(pid) == stopsBefore + 2; }, 30s));
    EXPECT_EQ(log_.StartsOf(pid), starts);
}

INSTANTIATE_TEST_SUITE_P(Sources, ProcessEvents, test_support::BothProcessEventSources(),
                         test_support::ProcessEventSourceName);

TEST(ProcessEventsChoice, AutomaticTakesTheConnectorWhenItOpensAndPollsOtherwise) {
    bool connectorOpens =
        test_support::OpenProcessEvents(ProcessEventSource::KernelConnector) != nullptr;
    auto events = platform::MakeProcessEvents();
    if (connectorOpens) {
        EXPECT_EQ(events->Source(), ProcessEventSource::KernelConnector);
        EXPECT_THAT(events->Description(), ::testing::HasSubstr("process connector"));
    } else {
        EXPECT_EQ(events->Source(), ProcessEventSource::ProcPolling);
        EXPECT_THAT(events->Description(), ::testing::HasSubstr("not available"));
    }
}

// Without root or the CAP_NET_ADMIN capability the kernel refuses the connector; the program then
// polls and says why. Run as the unprivileged user "nobody" (needs root to switch to it).
TEST(ProcessEventsChoice, AnUnprivilegedProcessPollsAndSaysWhy) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    test_support::TempDirectory folder("lumo-probe");
    auto probe = folder / "probe";
    std::filesystem::copy_file(LUMO_PROCESS_EVENTS_PROBE, probe);
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    test_support::ChildProcess child(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe.string()});
    auto source = child.ReadLine(10s);
    if (!source) GTEST_SKIP() << "cannot run a program as another user here (not root)";
    EXPECT_EQ(*source, "polling");
    EXPECT_THAT(child.ReadLine(10s).value_or(""), ::testing::HasSubstr("not available"));
}

// Wine starts a Windows program through a fork of a fork that ends at once; the start names the
// program that asked for it, not the short-lived process in between.
TEST(ProcessEventsLineage, AProgramStartedThroughAnIntermediateNamesItsLauncher) {
    EventLog log;  // outlives the source, whose thread calls into it
    auto events = test_support::OpenProcessEvents(ProcessEventSource::KernelConnector);
    if (!events) GTEST_SKIP() << "the kernel's process connector cannot be opened here";
    FakeGameFolder folder;
    log.Start(*events);

    auto launcher = folder.StartThroughLauncher("gta_sa.exe", {}, /*detach=*/true);
    int launcherPid = test_support::AnnouncedPid(*launcher);
    int gamePid = test_support::AnnouncedPid(*launcher);
    auto start = log.WaitForStart(gamePid, 5s);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->ParentId, launcherPid);
}

}  // namespace
