// The process events with the game as Linux players run it: Windows stand-ins run by Wine, from
// each source of events.
#include <gtest/gtest.h>

#include <thread>

#include "platform/process_events.h"
#include "tests/support/private_display.h"
#include "tests/support/process_event_log.h"
#include "tests/support/process_event_sources.h"
#include "tests/support/wine_game_folder.h"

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

INSTANTIATE_TEST_SUITE_P(Sources, ProcessEventsUnderWine, test_support::BothProcessEventSources(),
                         test_support::ProcessEventSourceName);

}  // namespace
