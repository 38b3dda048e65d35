// The watcher over the real platform: real launcher and game processes started from a temporary
// install folder, their windows on a private X server, process events from the kernel's process
// connector and from polling /proc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "shared/watcher/process_watcher.h"
#include "tests/shared/watcher/platform_watcher.h"
#include "tests/shared/watcher/watcher_reports.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_display.h"
#include "tests/support/process_event_sources.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;
using shared::ProcessState;
using shared::ProcessWatcher;
using shared::testing::WatcherReports;
using test_support::ChildProcess;
using test_support::FakeGameFolder;
using ::testing::ElementsAre;

// The limit for waiting on a report that must come; reaching it fails the test.
constexpr auto kPatience = 10s;
// Long enough for a start to be seen (100 ms polls) and a window to be looked for (160 ms).
constexpr auto kQuietPeriod = 700ms;

// Owns the launcher process and keeps the two process ids, so a test can compare reports with the
// game's id or end the game alone.
struct Game {
    std::unique_ptr<ChildProcess> Launcher;
    int LauncherPid = 0;
    int Pid = 0;
};

class WatcherOnTheSystem : public ::testing::TestWithParam<ProcessEventSource> {
protected:
    // A source that cannot be opened on this machine skips the test, with the reason, instead of
    // failing it. Skipping in SetUp also keeps the test body from running with a null events_.
    void SetUp() override {
        std::string why;
        events_ = test_support::OpenProcessEvents(GetParam(), &why);
        if (!events_) GTEST_SKIP() << "this source cannot be opened here: " << why;
    }

    // Moves events_ into the watcher, so a test can call this only once. The watcher writes to
    // console_, which belongs to the fixture and therefore outlives a watcher held in the test
    // body.
    std::unique_ptr<ProcessWatcher> MakeWatcher(std::optional<std::string> folder) {
        return shared::testing::MakePlatformWatcher(std::move(folder), std::move(events_),
                                                    console_);
    }

    // Starts `gameFile` of `folder` through the folder's launcher.
    static Game StartGame(FakeGameFolder& folder, const std::string& gameFile,
                          std::vector<std::string> arguments, bool detach = false) {
        Game game;
        game.Launcher = folder.StartThroughLauncher(gameFile, arguments, detach);
        // Each call takes the next id that the launcher announces, its own first and then the
        // game's, so these two lines must stay in this order.
        game.LauncherPid = test_support::AnnouncedPid(*game.Launcher);
        game.Pid = test_support::AnnouncedPid(*game.Launcher);
        return game;
    }

    // Blocks until the process announces its window, which tests use to be sure that the window
    // exists before they go on.
    static platform::WindowId WaitForWindow(ChildProcess& process) {
        return test_support::AnnouncedWindow(process).Id;
    }

    // Declared first, so the X server is there before the other members are built and goes away
    // after them.
    test_support::PrivateDisplay display_;
    std::unique_ptr<platform::IProcessEvents> events_;
    FakeGameFolder folder_;
    std::ostringstream console_;
};

TEST_P(WatcherOnTheSystem, AGameRunningAtTheStartIsReportedBeforeStartReturnsAndItsEndAfter) {
    Game game = StartGame(folder_, "gta_sa.exe", {"--window-after", "0"});
    // The window has to be up before the watcher starts, because a running game without a window
    // is not counted at the start.
    platform::WindowId window = WaitForWindow(*game.Launcher);

    auto watcher = MakeWatcher(folder_.Path().string());
    WatcherReports reports(*watcher);
    watcher->StartWatcher();
    // Read without waiting: the report must have been made inside StartWatcher, which the thread
    // id below confirms.
    auto all = reports.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].State, ProcessState::AlreadyRunning);
    EXPECT_EQ(all[0].Process->Id, game.Pid);
    EXPECT_EQ(all[0].Process->MainWindowHandle, window);
    EXPECT_EQ(all[0].Thread, std::this_thread::get_id());
    EXPECT_EQ(watcher->WindowHandle(), window);

    watcher->StartWatcher();  // does nothing
    EXPECT_EQ(reports.All().size(), 1u);

    test_support::Terminate(game.Pid);
    // The end arrives through the event source after the process has died, so unlike the first
    // report it has to be waited for.
    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    EXPECT_THAT(reports.States(),
                ElementsAre(ProcessState::AlreadyRunning, ProcessState::UnExists));
    // The report of an end carries no process, and the recorded window is cleared with it.
    EXPECT_EQ(reports.All()[1].Process, std::nullopt);
    EXPECT_EQ(watcher->State(), ProcessState::UnExists);
    EXPECT_EQ(watcher->WindowHandle(), 0u);
}

TEST_P(WatcherOnTheSystem, AStartedGameIsLaunchingThenRunningOnceItsWindowShowsThenGone) {
    auto watcher = MakeWatcher(folder_.Path().string());
    WatcherReports reports(*watcher);
    watcher->StartWatcher();
    EXPECT_TRUE(reports.All().empty());

    for (const char* gameFile : {"gta_sa.exe", "PROXY_SA.EXE"}) {
        SCOPED_TRACE(gameFile);
        // One watcher and one list of reports serve both games. Each game adds three reports, so
        // this is 0 on the first pass and 3 on the second, where the new reports sit at 3, 4 and
        // 5.
        std::size_t before = reports.All().size();
        // The delay before the window leaves time to read the Launching state below. The
        // upper-case file name on the second pass checks that names match without regard to case.
        Game game = StartGame(folder_, gameFile, {"--window-after", "400", "--exit-after", "900"});
        ASSERT_TRUE(reports.WaitForCount(before + 1, kPatience));
        EXPECT_EQ(watcher->State(), ProcessState::Launching);
        platform::WindowId window = WaitForWindow(*game.Launcher);

        ASSERT_TRUE(reports.WaitForCount(before + 3, kPatience));  // the game ends by itself
        auto all = reports.All();
        EXPECT_EQ(all[before].State, ProcessState::Launching);
        EXPECT_EQ(all[before].Process, std::nullopt);
        EXPECT_EQ(all[before + 1].State, ProcessState::Running);
        ASSERT_TRUE(all[before + 1].Process.has_value());
        EXPECT_EQ(all[before + 1].Process->Id, game.Pid);
        EXPECT_EQ(all[before + 1].Process->MainWindowHandle, window);
        EXPECT_EQ(all[before + 2].State, ProcessState::UnExists);
        EXPECT_EQ(watcher->WindowHandle(), 0u);
    }
    watcher.reset();  // every following thread has ended
    // One line for each game that reached Running.
    EXPECT_EQ(console_.str(), "PROCESS LAUNCHED\nPROCESS LAUNCHED\n");
}

TEST_P(WatcherOnTheSystem, GamesOfOtherParentsAndOtherProcessesChangeNothing) {
    FakeGameFolder elsewhere;
    // Its file name and folder are right and its window shows, but the launcher did not start it,
    // so the check at the start has to pass it over.
    auto direct = folder_.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    WaitForWindow(*direct);

    auto watcher = MakeWatcher(folder_.Path().string());
    WatcherReports reports(*watcher);
    watcher->StartWatcher();

    // The next three starts arrive as events, and each lacks something: this game's launcher is in
    // another folder, the second game has no launcher, and the third is not a game file.
    Game foreign = StartGame(elsewhere, "gta_sa.exe", {"--window-after", "100"});
    auto second = folder_.StartDirectly("proxy_sa.exe", {"--window-after", "100"});
    auto other = folder_.StartDirectly("other.exe", {"--window-after", "100"});
    WaitForWindow(*foreign.Launcher);
    WaitForWindow(*second);
    WaitForWindow(*other);
    // Adds the end of an unrecorded process, which must not produce UnExists either.
    other->KillGroup();
    // A report that must not come cannot be waited for, so the test gives the watcher time to make
    // a mistake before it looks.
    std::this_thread::sleep_for(kQuietPeriod);

    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(watcher->State(), ProcessState::UnExists);
}

// Runs the tests above once for each source, so polling and the kernel connector must lead to the
// same reports.
INSTANTIATE_TEST_SUITE_P(Sources, WatcherOnTheSystem, test_support::BothProcessEventSources(),
                         test_support::ProcessEventSourceName);

// Wine starts a Windows program through a short-lived intermediate process; the kernel's events
// still tie the game to its launcher.
class WatcherWithTheConnector : public WatcherOnTheSystem {};

TEST_P(WatcherWithTheConnector, AGameStartedTheWayWineStartsItIsRecognised) {
    auto watcher = MakeWatcher(folder_.Path().string());
    WatcherReports reports(*watcher);
    watcher->StartWatcher();
    // With detach the game is not a direct child of the launcher when it runs, so this depends on
    // the source still naming the launcher as its parent.
    Game game = StartGame(folder_, "gta_sa.exe", {"--window-after", "300"}, /*detach=*/true);
    // The game gets no exit time, so the list should stop at these two reports.
    ASSERT_TRUE(reports.WaitForCount(2, kPatience));
    EXPECT_THAT(reports.States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
    EXPECT_EQ(reports.All()[1].Process->Id, game.Pid);
}

// The separate fixture exists for this line: its test runs with the kernel connector alone and not
// with polling.
INSTANTIATE_TEST_SUITE_P(Source, WatcherWithTheConnector,
                         ::testing::Values(ProcessEventSource::KernelConnector),
                         test_support::ProcessEventSourceName);

}  // namespace
