// From the game to the overlay and back, as Linux players run them: the launcher and the game are
// Windows stand-ins run by real Wine in the tests' prefix, in the install folder that prefix
// registers; the real process watcher (over the real process table and X11 desktop, its process
// events from each source) tells the real overlay launch, as the application wires them; the
// overlay is the Windows stand-in, behind the real pipe relay and pipe server, and the real key
// listener hears the keys pressed on the desktop. Only the main window's checks, its cookies and
// the receiver are fakes. Each source runs with a game whose main thread ends first, as Wine
// programs' may, too.
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/overlay/overlay_key_listener.h"
#include "host/overlay/overlay_launch_service.h"
#include "platform/linux/processes/proc_table.h"
#include "platform/wine/game_install.h"
#include "shared/keys/key_listener.h"
#include "shared/watcher/process_watcher.h"
#include "tests/host/overlay/overlay_launch_fixture.h"
#include "tests/shared/watcher/platform_watcher.h"
#include "tests/shared/watcher/watcher_reports.h"
#include "tests/support/process_event_sources.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_desktop.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_launch_test;
using platform::ProcessEventSource;
using shared::ProcessState;
using ::testing::ElementsAre;

constexpr auto kPatience = 30s;
// Long enough for a stop that should not be reported to reach the watcher and the overlay.
constexpr auto kQuietPeriod = 1500ms;

// The source of process events, and whether the game's main thread ends before the game.
using Case = std::tuple<ProcessEventSource, bool>;

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [source, mainThreadExitsFirst] = info.param;
    return test_support::ProcessEventSourceName({source, info.index}) +
           (mainThreadExitsFirst ? "_MainThreadExitsFirst" : "");
}

// The test's own X desktop with the application's key listener on it, the one the overlay asks
// for. A base before the overlay launch's, so that both outlive it.
struct KeysOnDesktop {
    KeysOnDesktop() { shared::KeyWorkerAbstract::IsBinding = false; }

    test_support::TestDesktop desktop;
    test_support::TempDirectory settingsFolder;
    shared::AppConfig settings{settingsFolder.Path()};
    shared::KeyListener listener{settings, platform::OpenForegroundWindow()};
    host::OverlayKeyListener overlayKeys{listener};
};

class GameToOverlayUnderWine : protected KeysOnDesktop,
                               public OverlayLaunchFixture,
                               public ::testing::WithParamInterface<Case> {
protected:
    GameToOverlayUnderWine()
        : OverlayLaunchFixture({[](const fs::path& program) {
                                    test_support::WindowsTestOverlay overlay(program.parent_path());
                                },
                                platform::MakeWineEnvironments(test_support::TestWine().Prefix),
                                test_support::TestRelays(), platform::MakeWineWindows()}) {
        // The overlay launch as the application makes it: the registered install, the window
        // the watcher holds, the key listener whose raised bindings are pushed to the overlay.
        auto dependencies = Dependencies(console_, window_);
        dependencies.gameInstall = install_.get();
        dependencies.gameWindowHandle = [this] {
            return static_cast<std::int64_t>(watcher_->WindowHandle());
        };
        dependencies.keyListener = &overlayKeys;
        service_ = std::make_unique<host::OverlayLaunchService>(std::move(dependencies));
        listener.SubscribeKeyPressed([this](const shared::WebMessageJson& raised) {
            service_->ForwardKeyToOverlay(raised);
        });
        // The client keeps its log from its start on; the stand-in only writes its shutdown.
        const fs::path gameLog = folder_.Path() / "MTA" / "logs" / "logfile.txt";
        fs::create_directories(gameLog.parent_path());
        std::ofstream(gameLog, std::ios::app) << "[12:00:00] game started\n";
    }

    void SetUp() override {
        std::string why;
        auto events = test_support::OpenProcessEvents(std::get<0>(GetParam()), &why);
        if (!events) GTEST_SKIP() << "this source cannot be opened here: " << why;
        watcher_ = shared::testing::MakePlatformWatcher(install_->InstallFolder(),
                                                        std::move(events), watcherConsole_);
        watcher_->SubscribeProcessChanged(
            [this](ProcessState state, const std::optional<shared::GameProcess>& process) {
                service_->OnGameProcessChanged(state, process);
            });
        reports_ = std::make_unique<shared::testing::WatcherReports>(*watcher_);
    }

    // Holds the keys down on the desktop until the overlay has received `push`.
    bool PressUntilPushed(const std::vector<unsigned long>& keys, const std::string& push) {
        for (const unsigned long key : keys) desktop.Press(key);
        const bool pushed = test_support::WaitUntil(
            [&] { return ::testing::Value(Record("recv "), ::testing::Contains(push)); });
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) desktop.Release(*key);
        return pushed;
    }

    static bool Gone(int pid) {
        return test_support::WaitUntil(
            [pid] { return !platform::linux_detail::HasLiveThread(pid); }, 10s);
    }

    std::unique_ptr<platform::IGameInstall> install_ =
        platform::MakeGameInstall(test_support::WineTestPrefix());
    // The registered install folder; it outlives the watcher's threads, which look at its
    // programs.
    test_support::WineGameFolder folder_{test_support::RegisteredWineGameFolder()};
    std::ostringstream watcherConsole_;
    std::unique_ptr<shared::ProcessWatcher> watcher_;
    std::unique_ptr<shared::testing::WatcherReports> reports_;
};

TEST_P(GameToOverlayUnderWine, TheLaunchedGameBringsTheOverlayWhichGoesWithTheGame) {
    Script({R"({"Identifier":"overlay","Action":"initialize","Data":"null"})", "@expect 1",
            "@listen", "@wait"});
    watcher_->StartWatcher();

    // The launcher starts the game, whose window shows later.
    const bool mainThreadExitsFirst = std::get<1>(GetParam());
    std::vector<std::string> gameArguments = {"--window-after", "1500", "--core-log"};
    if (mainThreadExitsFirst) gameArguments.push_back("--main-thread-exits");
    auto launch = folder_.StartThroughLauncher("gta_sa.exe", gameArguments);
    ASSERT_TRUE(reports_->WaitForCount(1, kPatience));
    EXPECT_EQ(reports_->All()[0].State, ProcessState::Launching);
    const platform::WindowId window = std::stoull(launch.Game.Expect("window"));
    const std::string windowHandle = launch.Game.Expect("handle");
    const int gamePid = folder_.LinuxPidOf("gta_sa.exe");
    ASSERT_TRUE(reports_->WaitForCount(2, kPatience));
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
    const auto running = reports_->All()[1].Process;
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->Id, gamePid);
    EXPECT_EQ(running->MainWindowHandle, window);

    // The overlay starts over the game's window and talks through the relay.
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 1; }, kPatience))
        << ::testing::PrintToString(Record()) << log_->Text();
    EXPECT_EQ(Record("byte-order mark").size(), 1u);
    EXPECT_EQ(Record("recv ")[0],
              R"({"Identifier":"overlay","Action":"initialize","Data":"answered"})");
    // The overlay gets the game's window as a Windows program knows it.
    const std::string pipeName = PipeNameFromConsole();
    EXPECT_EQ(Record("arg "),
              (std::vector<std::string>{"--parentHwnd", windowHandle, "--region", "null", "--pid",
                                        "8812", "--ipc", pipeName, "--cookie", kCookie}));
    EXPECT_EQ(Record("parent "), std::vector<std::string>{"LumoTestGame of gta_sa.exe"});
    const std::vector<int> ours = test_support::ProcessesWith(pipeName);
    EXPECT_EQ(ours.size(), 2u);  // the relay and the overlay, both in the game's prefix
    for (const int pid : ours) {
        EXPECT_THAT(test_support::EnvironmentOf(pid),
                    ::testing::Contains("WINEPREFIX=" + test_support::WineTestPrefix().string()));
    }
    if (mainThreadExitsFirst) {
        // The game lives on without its main thread: so do the overlay and its channel.
        launch.Game.Expect("main thread exits");
        std::this_thread::sleep_for(kQuietPeriod);
        EXPECT_THAT(reports_->States(),
                    ElementsAre(ProcessState::Launching, ProcessState::Running));
        EXPECT_FALSE(console_.Has("Process killed"));
    }

    // A settings forward and a key push reach the overlay.
    ASSERT_NE(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(ipcServer_.Get()->SendAsync(
        R"({"Identifier":"settings","Action":"overlayscale","Data":"1.5"})"));
    service_->ForwardKeyToOverlay(shared::WebMessageJson("routeAdvisor"));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 3; }))
        << ::testing::PrintToString(Record());
    EXPECT_EQ(Record("recv ")[1],
              R"({"Identifier":"settings","Action":"overlayscale","Data":"1.5"})");
    EXPECT_EQ(Record("recv ")[2],
              R"({"Identifier":"overlay","Action":"routeAdvisorpressed","Data":"[]"})");

    // The overlay asked for the key listener with its own window: with that window in front its
    // own binding reaches it, and with the game's in front the game's bindings do.
    ASSERT_EQ(Record("window ").size(), 1u) << ::testing::PrintToString(Record());
    ASSERT_TRUE(test_support::WaitUntil([&] { return listener.IsRunning.load(); }));
    desktop.Focus(std::stoull(Record("window ")[0]));
    EXPECT_TRUE(PressUntilPushed(
        {XK_Alt_R, XK_slash}, R"({"Identifier":"overlay","Action":"overlaypressed","Data":"[]"})"))
        << ::testing::PrintToString(Record());
    desktop.Focus(window);
    EXPECT_TRUE(PressUntilPushed({XK_comma},
                                 R"({"Identifier":"overlay","Action":"mappressed","Data":"[]"})"))
        << ::testing::PrintToString(Record());

    // The game ends, writing the client's shutdown to its log: the overlay and its relay go.
    launch.Game.RequestStop();
    ASSERT_TRUE(reports_->WaitForCount(3, kPatience));
    EXPECT_EQ(reports_->All()[2].State, ProcessState::UnExists);
    EXPECT_EQ(watcher_->WindowHandle(), 0u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return console_.Has("Process killed"); }, kPatience))
        << ::testing::PrintToString(console_.Lines());
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(
        test_support::WaitUntil([&] { return test_support::ProcessesWith(pipeName).empty(); }));
    EXPECT_TRUE(Gone(gamePid));
    // The launcher stays up until it is closed, as the real one does.
    launch.Launcher->Control.RequestStop();
    EXPECT_TRUE(Gone(launch.Launcher->Process->Pid()));
    EXPECT_TRUE(log_->Entries().empty()) << log_->Text();
}

INSTANTIATE_TEST_SUITE_P(Sources, GameToOverlayUnderWine,
                         ::testing::Combine(test_support::BothProcessEventSources(),
                                            ::testing::Bool()),
                         CaseName);

}  // namespace
