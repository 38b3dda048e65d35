// The overlay launch with the overlay as a Windows program under real Wine: the relay and the
// overlay run in the running game's prefix with the game's loader, the overlay talks to us
// through the relay, window handles cross over as the prefix names them, and nothing of ours is
// left in the prefix once the overlay has stopped. The prefix's windows are a table here.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/overlay/overlay_launch_service.h"
#include "tests/host/overlay/overlay_launch_fixture.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_launch_test;
using test_support::EnvironmentOf;
using test_support::ProcessesWith;

bool Holds(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The X11 window of the stand-in overlay's window, and its handle in the prefix.
constexpr platform::WindowId kOverlayWindow = 7340035;
constexpr platform::WindowHandle kOverlayHandle = 65700;
constexpr platform::WindowHandle kGameHandle = 65608;

// The prefix's windows as a table of X11 windows and their handles; records the prefixes asked.
class FakeWineWindows : public platform::IWineWindows {
public:
    std::optional<platform::WindowHandle> HandleOf(const platform::WineEnvironment& wine,
                                                   platform::WindowId window) override {
        Asked(wine);
        const auto found = windows.find(window);
        return found != windows.end() ? std::optional(found->second) : std::nullopt;
    }
    std::optional<platform::WindowId> X11WindowOf(const platform::WineEnvironment& wine,
                                                  std::int64_t handle) override {
        Asked(wine);
        for (const auto& [x11, known] : windows) {
            if (known == handle) return x11;
        }
        return std::nullopt;
    }
    std::vector<fs::path> Prefixes() {
        std::lock_guard lock(mutex_);
        return prefixes_;
    }

    // Set before the launch.
    std::map<platform::WindowId, platform::WindowHandle> windows;

private:
    void Asked(const platform::WineEnvironment& wine) {
        std::lock_guard lock(mutex_);
        prefixes_.push_back(wine.Prefix);
    }
    std::mutex mutex_;
    std::vector<fs::path> prefixes_;
};

class WineOverlayLaunchTest : public OverlayLaunchFixture {
protected:
    WineOverlayLaunchTest()
        : OverlayLaunchFixture({[](const fs::path& program) {
                                    test_support::WindowsTestOverlay overlay(program.parent_path());
                                },
                                // Without a game, the tests' prefix counts as the install's.
                                platform::MakeWineEnvironments(test_support::TestWine().Prefix),
                                test_support::TestRelays(), std::make_unique<FakeWineWindows>()}),
          windows_(static_cast<FakeWineWindows&>(*wineWindows_)) {
        windows_.windows = {{kGameWindow, kGameHandle}, {kOverlayWindow, kOverlayHandle}};
    }

    // Ours in the prefix: the relay and the overlay both name the pipe on their command lines.
    std::vector<int> OursInThePrefix() { return ProcessesWith(PipeNameFromConsole()); }

    // Waits until the overlay has connected and its record shows it.
    bool Connected() {
        return test_support::WaitUntil([&] { return !Record("byte-order mark").empty(); }, 30s);
    }

    FakeWineWindows& windows_;
};

TEST_F(WineOverlayLaunchTest, RunsInTheGamesPrefixTalksThroughTheRelayAndStopsWithTheGame) {
    // The running game's prefix and loader are used; its prefix is named by a link of ours to
    // the tests' prefix (in a folder only we may write), and handed on as the link's target.
    test_support::TempDirectory links{"overlay-launch-links", test_support::PrefixTestFolder()};
    fs::permissions(links.Path(), fs::perms::owner_all);
    const fs::path gamePrefix = links / "game-prefix";
    fs::create_directory_symlink(test_support::TestWine().Prefix, gamePrefix);
    const fs::path usedPrefix = test_support::TestWine().Prefix;
    const fs::path gameLoader = root_ / "game-wine";
    std::ofstream(gameLoader) << "#!/bin/sh\necho \"$@\" >> \"$0.log\"\nexec "
                              << test_support::TestWine().Loader.string() << " \"$@\"\n";
    fs::permissions(gameLoader, fs::perms::owner_all);
    test_support::ProcessWithEnvironment game(
        {"WINEPREFIX=" + gamePrefix.string(), "WINELOADER=" + gameLoader.string()});

    Script({
        R"({"Identifier":"overlay","Action":"initialize","Data":"null"})",
        R"({"Identifier":"overlay","Action":"refresh","Data":"null"})",
        R"({"Identifier":"startlistener","Value":65700})",
        "@expect 2",
        "@expect 4",
        "@wait",
    });
    service_->OnGameProcessChanged(shared::ProcessState::Running,
                                   shared::GameProcess{game.Id(), kGameWindow});
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 2; }, 30s))
        << ::testing::PrintToString(Record()) << ::testing::PrintToString(log_->Text());
    EXPECT_EQ(Record("recv "),
              (std::vector<std::string>{
                  R"({"Identifier":"overlay","Action":"initialize","Data":"answered"})",
                  R"({"Identifier":"overlay","Action":"refresh","Data":"answered"})"}));
    const std::string pipeName = PipeNameFromConsole();
    EXPECT_EQ(console_.Lines(),
              (std::vector<std::string>{"ipc started " + pipeName, "Process started"}));
    // The game's window as the prefix names it; the overlay's own window as the desktop does.
    EXPECT_EQ(Record("arg "),
              (std::vector<std::string>{"--parentHwnd", "65608", "--region", "null", "--pid",
                                        "8812", "--ipc", pipeName, "--cookie", kCookie}));
    EXPECT_EQ(Record("byte-order mark").size(), 1u);
    ASSERT_TRUE(test_support::WaitUntil([&] { return keyListener_.Starts().size() == 1; }));
    EXPECT_EQ(keyListener_.Starts()[0],
              std::make_pair(kGameWindow, static_cast<std::int64_t>(kOverlayWindow)));
    EXPECT_EQ(windows_.Prefixes(), std::vector<fs::path>(2, usedPrefix));

    // A settings forward and a key push reach the overlay too.
    ASSERT_NE(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(ipcServer_.Get()->SendAsync(
        R"({"Identifier":"settings","Action":"overlayscale","Data":"1.5"})"));
    service_->ForwardKeyToOverlay(shared::WebMessageJson("routeAdvisor"));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 4; }));
    EXPECT_EQ(Record("recv ")[2],
              R"({"Identifier":"settings","Action":"overlayscale","Data":"1.5"})");
    EXPECT_EQ(Record("recv ")[3],
              R"({"Identifier":"overlay","Action":"routeAdvisorpressed","Data":"[]"})");

    const std::vector<int> ours = OursInThePrefix();
    EXPECT_EQ(ours.size(), 2u);  // the relay and the overlay
    for (const int pid : ours) {
        EXPECT_TRUE(Holds(EnvironmentOf(pid), "WINEPREFIX=" + usedPrefix.string())) << pid;
    }
    std::ifstream loaderLog(gameLoader.string() + ".log");
    std::string started((std::istreambuf_iterator<char>(loaderLog)), {});
    EXPECT_NE(started.find("vorlix-lumo-pipe-relay.exe " + pipeName), std::string::npos);
    EXPECT_NE(started.find("vorlum3overlay.exe --parentHwnd"), std::string::npos);

    ShutDownGameClient([&] { return console_.Has("Process killed"); });
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(test_support::WaitUntil([&] { return OursInThePrefix().empty(); }));
    EXPECT_TRUE(log_->Entries().empty()) << log_->Text();
}

TEST_F(WineOverlayLaunchTest, AnOverlayThatExitsTakesItsRelayAlong) {
    Script({R"({"Identifier":"overlay","Action":"refresh","Data":"null"})", "@expect 1", "@exit"});
    service_->RunOverlay();
    ASSERT_TRUE(test_support::WaitUntil([&] { return console_.Has("Process killed"); }, 30s))
        << ::testing::PrintToString(Record()) << log_->Text();
    EXPECT_EQ(Record("recv ").size(), 1u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(test_support::WaitUntil([&] { return OursInThePrefix().empty(); }));
    EXPECT_EQ(keyListener_.Clears(), 1);
}

TEST_F(WineOverlayLaunchTest, ARelayThatDiesIsLoggedAndStopsTheOverlay) {
    Script({"@wait"});
    service_->RunOverlay();
    ASSERT_TRUE(Connected()) << ::testing::PrintToString(Record()) << log_->Text();
    // A Wine program's command line: its Windows path and its arguments, NUL-separated.
    const std::string relay =
        std::string("vorlix-lumo-pipe-relay.exe") + '\0' + PipeNameFromConsole();
    ASSERT_EQ(ProcessesWith(relay).size(), 1u);
    for (const int pid : ProcessesWith(relay)) {
        ::kill(pid, SIGKILL);
    }
    ASSERT_TRUE(test_support::WaitUntil([&] { return console_.Has("Process killed"); }));
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_TRUE(test_support::WaitUntil([&] { return OursInThePrefix().empty(); }));
    // The overlay, losing its pipe, may exit before the relay's end is seen.
    ASSERT_TRUE(test_support::WaitUntil([&] { return !log_->Entries().empty(); }));
    const auto entries = log_->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, 'E');
    EXPECT_EQ(entries[0].Message, "The overlay is stopped: the pipe relay ended (signal 9).");
}

TEST_F(WineOverlayLaunchTest, AWindowThePrefixDoesNotShowIsNoWindowToEitherSide) {
    windows_.windows.clear();
    Script({
        R"({"Identifier":"startlistener","Value":65700})",
        R"({"Identifier":"startlistener","Value":65700})",
        "@wait",
    });
    service_->RunOverlay();
    ASSERT_TRUE(test_support::WaitUntil([&] { return keyListener_.Starts().size() == 2; }, 30s))
        << ::testing::PrintToString(Record()) << log_->Text();
    // An X11 id means nothing to the overlay, nor its handle to the foreground window.
    EXPECT_EQ(Record("arg ")[0], "--parentHwnd");
    EXPECT_EQ(Record("arg ")[1], "0");
    EXPECT_EQ(keyListener_.Starts(),
              (std::vector<std::pair<std::int64_t, std::int64_t>>(2, {kGameWindow, 0})));
    // Each is logged once, however often it happens.
    const auto entries = log_->Entries();
    ASSERT_EQ(entries.size(), 2u) << log_->Text();
    EXPECT_EQ(entries[0].Level, 'W');
    EXPECT_EQ(entries[0].Message,
              "The overlay starts without the game's window: X11 window 197322 was not found "
              "among the windows of its Wine prefix.");
    EXPECT_EQ(entries[1].Level, 'W');
    EXPECT_EQ(entries[1].Message,
              "The overlay's window 65700 was not found among the windows of its Wine prefix: "
              "its key bindings are heard over the game's window only.");
}

}  // namespace
