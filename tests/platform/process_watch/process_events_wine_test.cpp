// The process events with the game as Linux players run it: Windows stand-ins run by Wine, from
// each source of events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/wine/ascii_case.h"
#include "platform/linux/wine/process_image.h"
#include "platform/linux/wine/wine_process_list.h"
#include "platform/process_watch/process_events.h"
#include "tests/support/private_display.h"
#include "tests/support/process_event_log.h"
#include "tests/support/process_event_sources.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;

class ProcessEventsUnderWine : public ::testing::TestWithParam<ProcessEventSource> {
protected:
    void SetUp() override {
        std::string why;
        events_ = test_support::OpenProcessEvents(GetParam(), &why);
        if (!events_) GTEST_SKIP() << "this source cannot be opened here: " << why;
    }

    test_support::PrivateDisplay display_;
    test_support::WineGameFolder folder_;
    test_support::ProcessEventLog log_;  // outlives the source, whose thread calls into it
    std::unique_ptr<platform::IProcessEvents> events_;
};

// The start names the launcher, not the process Wine forked in between; the first thread's end
// is no stop, the last thread's is.
TEST_P(ProcessEventsUnderWine, AGameStartNamesItsLauncherAndItsStopComesWithItsLastThread) {
    log_.Start(*events_);
    auto launch = folder_.StartThroughLauncher("gta_sa.exe",
                                               {"--window-after", "300", "--main-thread-exits"});
    int gamePid = folder_.LinuxPidOf("gta_sa.exe");
    auto start = log_.WaitForStart(gamePid, 20s);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->ParentId, launch.Launcher->Process->Pid());
    EXPECT_EQ(start->ImageFileName, test_support::WindowsPathOf(folder_.Path() / "gta_sa.exe"));

    launch.Game.Expect("main thread exits");
    EXPECT_FALSE(log_.WaitForStop(gamePid, 1s));
    launch.Game.RequestStop();
    EXPECT_TRUE(log_.WaitForStop(gamePid, 20s));
    EXPECT_EQ(log_.StartsOf(gamePid), 1);
}

// A game that ends at once, while its program file and command line vanish: at most one start,
// under its full path and naming its launcher, and a stop for it.
TEST_P(ProcessEventsUnderWine, AGameEndingAtOnceStartsAtMostOnceUnderItsFullPath) {
    log_.Start(*events_);
    auto launch = folder_.StartThroughLauncher("gta_sa.exe", {"--exit-after", "0"});
    launch.Game.Expect("exit");
    std::this_thread::sleep_for(1500ms);  // longer than a new process is looked at again
    const std::string path = test_support::WindowsPathOf(folder_.Path() / "gta_sa.exe");
    for (const auto& start : log_.Starts()) {
        // This game, or any start under the short name alone (the games of other tests that run
        // meanwhile are under their own folders).
        using platform::linux_detail::EqualsIgnoringAsciiCase;
        if (start.ImageFileName != path &&
            !EqualsIgnoringAsciiCase(start.ImageFileName, "gta_sa.exe")) {
            continue;
        }
        EXPECT_EQ(start.ImageFileName, path);
        EXPECT_EQ(start.ParentId, launch.Launcher->Process->Pid());
        EXPECT_EQ(log_.StartsOf(start.Id), 1);
        EXPECT_TRUE(log_.WaitForStop(start.Id, 20s));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ProcessEventsUnderWine, test_support::BothProcessEventSources(),
                         test_support::ProcessEventSourceName);

// Wine cannot be asked for a while (our lister hangs, then is ended for it): the game's start
// waits while Wine is asked again, rather than going out with its Linux parent; why is said once.
TEST(ProcessEventsUnderWinePolling, AStartWaitsWhileWineCannotBeAskedAndTheTroubleIsSaidOnce) {
    test_support::PrivateDisplay display;
    test_support::WineGameFolder folder;
    test_support::ProcessEventLog log;
    auto events = platform::MakeProcessEvents(ProcessEventSource::ProcPolling);
    std::mutex mutex;
    std::vector<std::string> troubles;
    events->OnTrouble([&](const std::string& trouble) {
        std::lock_guard lock(mutex);
        troubles.push_back(trouble);
    });
    log.Start(*events);

    // Another program of the prefix, whose start has our lister started; it stays up with it.
    // (The source also asks about the Windows programs of other tests, in other prefixes too.)
    folder.AddProgram("other launcher.exe", "Multi Theft Auto.exe");
    auto other = folder.Start("other launcher.exe", {"--game", "missing.exe"});
    ASSERT_TRUE(log.WaitForStart(other->Process->Pid(), 60s).has_value());
    const std::string prefix = "WINEPREFIX=" + test_support::WineTestPrefix().string();
    std::vector<int> listers;
    ASSERT_TRUE(test_support::WaitUntil(
        [&] {
            listers = test_support::ChildrenWith(platform::linux_detail::kProcessListerFile);
            std::erase_if(listers, [&](int pid) {
                auto environment = test_support::EnvironmentOf(pid);
                return std::find(environment.begin(), environment.end(), prefix) ==
                       environment.end();
            });
            return listers.size() == 1;
        },
        60s));
    ::kill(listers.front(), SIGSTOP);

    auto launch = folder.StartThroughLauncher("gta_sa.exe", {"--window-after", "300"});
    const int gamePid = folder.LinuxPidOf("gta_sa.exe");
    auto start = log.WaitForStart(gamePid, 60s);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->ParentId, launch.Launcher->Process->Pid());
    std::lock_guard lock(mutex);
    EXPECT_THAT(troubles, ::testing::Contains(::testing::HasSubstr("no answer")));
    std::set<std::string> distinct(troubles.begin(), troubles.end());
    EXPECT_EQ(distinct.size(), troubles.size());  // each reason once
}

}  // namespace
