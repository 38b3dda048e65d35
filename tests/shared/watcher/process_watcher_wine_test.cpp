// The watcher over the real platform with the game as Linux players run it: Windows stand-ins for
// the launcher and the game run by real Wine in the tests' prefix, their windows on a private X
// server, process events from polling /proc (as a user without the right to the kernel's
// process connector has them) and from the kernel's process connector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "shared/watcher/process_watcher.h"
#include "tests/shared/watcher/platform_watcher.h"
#include "tests/shared/watcher/watcher_reports.h"
#include "tests/support/private_display.h"
#include "tests/support/process_event_sources.h"
#include "tests/support/wine_game_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;
using shared::ProcessState;
using shared::ProcessWatcher;
using shared::testing::WatcherReports;
using test_support::WineGameFolder;
using ::testing::ElementsAre;

constexpr auto kPatience = 20s;
// Long enough for a start to be seen, tied to its launcher and its window looked for.
constexpr auto kQuietPeriod = 1500ms;

class WatcherUnderWine : public ::testing::TestWithParam<ProcessEventSource> {
protected:
    void SetUp() override {
        std::string why;
        events_ = test_support::OpenProcessEvents(GetParam(), &why);
        if (!events_) GTEST_SKIP() << "this source cannot be opened here: " << why;
    }

    std::unique_ptr<ProcessWatcher> MakeWatcher() {
        return shared::testing::MakePlatformWatcher(folder_.Path().string(), std::move(events_),
                                                    console_);
    }

    static platform::WindowId ShownWindow(test_support::ProgramControl& game) {
        return std::stoull(game.Expect("window"));
    }

    test_support::PrivateDisplay display_;
    WineGameFolder folder_;  // outlives the watcher's threads, which look at its programs
    std::unique_ptr<platform::IProcessEvents> events_;
    std::ostringstream console_;
};

TEST_P(WatcherUnderWine, AGameTheLauncherStartsIsLaunchingThenRunningWithItsWindowThenGone) {
    auto watcher = MakeWatcher();
    WatcherReports reports(*watcher);
    watcher->StartWatcher();

    auto launch = folder_.StartThroughLauncher("gta_sa.exe", {"--window-after", "1500"});
    ASSERT_TRUE(reports.WaitForCount(1, kPatience));
    EXPECT_EQ(watcher->State(), ProcessState::Launching);
    platform::WindowId window = ShownWindow(launch.Game);
    int gamePid = folder_.LinuxPidOf("gta_sa.exe");

    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    auto all = reports.All();
    EXPECT_THAT(reports.States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
    EXPECT_EQ(all[0].Process, std::nullopt);
    ASSERT_TRUE(all[1].Process.has_value());
    EXPECT_EQ(all[1].Process->Id, gamePid);
    EXPECT_EQ(all[1].Process->MainWindowHandle, window);
    EXPECT_EQ(watcher->WindowHandle(), window);

    launch.Game.RequestStop();
    ASSERT_TRUE(reports.WaitForCount(3, kPatience));
    EXPECT_EQ(reports.All()[2].State, ProcessState::UnExists);
    EXPECT_EQ(watcher->WindowHandle(), 0u);
    watcher.reset();
    EXPECT_EQ(console_.str(), "PROCESS LAUNCHED\n");
}

TEST_P(WatcherUnderWine, AGameRunningAtTheStartIsAlreadyRunningBeforeStartReturns) {
    auto launch = folder_.StartThroughLauncher("gta_sa.exe", {"--window-after", "0"});
    platform::WindowId window = ShownWindow(launch.Game);
    int gamePid = folder_.LinuxPidOf("gta_sa.exe");

    auto watcher = MakeWatcher();
    WatcherReports reports(*watcher);
    watcher->StartWatcher();
    auto all = reports.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].State, ProcessState::AlreadyRunning);
    EXPECT_EQ(all[0].Process->Id, gamePid);
    EXPECT_EQ(all[0].Process->MainWindowHandle, window);

    launch.Game.RequestStop();
    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    EXPECT_EQ(reports.All()[1].State, ProcessState::UnExists);
}

// However late the start is told (the window may show before Wine has told who started the
// game), Launching comes before Running.
TEST_P(WatcherUnderWine, AGameWhoseWindowShowsAtOnceIsStillLaunchingThenRunning) {
    auto watcher = MakeWatcher();
    WatcherReports reports(*watcher);
    watcher->StartWatcher();

    auto launch = folder_.StartThroughLauncher("gta_sa.exe", {"--window-after", "0"});
    platform::WindowId window = ShownWindow(launch.Game);
    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    EXPECT_THAT(reports.States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
    EXPECT_EQ(reports.All()[1].Process->MainWindowHandle, window);
}

// The game's first thread ends while another thread keeps the process and its window: the game
// still runs.
TEST_P(WatcherUnderWine, AGameWhoseMainThreadEndsFirstRunsUntilTheWholeProcessEnds) {
    auto watcher = MakeWatcher();
    WatcherReports reports(*watcher);
    watcher->StartWatcher();

    auto launch = folder_.StartThroughLauncher("gta_sa.exe",
                                               {"--window-after", "1500", "--main-thread-exits"});
    launch.Game.Expect("main thread exits");
    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_THAT(reports.States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
    EXPECT_EQ(reports.All()[1].Process->Id, folder_.LinuxPidOf("gta_sa.exe"));
    EXPECT_EQ(watcher->State(), ProcessState::Running);

    launch.Game.RequestStop();
    ASSERT_TRUE(reports.WaitForCount(3, kPatience));
    EXPECT_EQ(reports.All()[2].State, ProcessState::UnExists);
}

TEST_P(WatcherUnderWine, AGameThatAnotherWindowsProgramStartsIsNotReported) {
    folder_.AddProgram("other launcher.exe", "Multi Theft Auto.exe");
    auto watcher = MakeWatcher();
    WatcherReports reports(*watcher);
    watcher->StartWatcher();

    auto launch =
        folder_.StartThroughLauncher("gta_sa.exe", {"--window-after", "300"}, "other launcher.exe");
    ShownWindow(launch.Game);
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(watcher->State(), ProcessState::UnExists);
}

INSTANTIATE_TEST_SUITE_P(Sources, WatcherUnderWine, test_support::BothProcessEventSources(),
                         test_support::ProcessEventSourceName);

}  // namespace
