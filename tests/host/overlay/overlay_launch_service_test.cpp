/*
 * Takes the overlay launch through success, refusal and shutdown, and checks what each leaves
 * behind: console lines, log entries, the current pipe server, the overlay process and the key
 * listener's calls. A launch runs install folder, program check, session cookie, pipe, program,
 * and the tests tell by counters and messages how far it came. RunOverlay only hands work to the
 * UI thread, so tests follow it with an empty ui_.Run, which returns once everything posted
 * earlier is done. What depends on the overlay process or the log watcher is polled with WaitUntil
 * instead.
 */
#include "host/overlay/overlay_launch_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/overlay/overlay_launch_fixture.h"
#include "tests/support/other_user.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_launch_test;

// The native stand-in for the overlay program (tests/support/test_overlay.cpp).
class OverlayLaunchTest : public OverlayLaunchFixture {
protected:
    // The program is a native one, so no Wine, relay or Wine window support is handed over.
    OverlayLaunchTest()
        : OverlayLaunchFixture(
              {[](const fs::path& program) { fs::create_symlink(LUMO_TEST_OVERLAY, program); },
               nullptr, nullptr, nullptr}) {}
};

// A Windows overlay program on a machine without Wine.
class OverlayLaunchWithoutWineTest : public OverlayLaunchFixture {
protected:
    OverlayLaunchWithoutWineTest()
        : OverlayLaunchFixture(
              {[](const fs::path& program) {
                   // "MZ" is how a Windows executable begins, which is what sends the launch down
                   // the Wine path.
                   std::ofstream(program, std::ios::binary) << "MZ\x90\0\3";
               },
               platform::MakeWineEnvironments("/no-prefix", "no-such-wine-for-lumo"),
               platform::MakePipeRelays("/no/vorlix-lumo-pipe-relay.exe"), nullptr}) {}
};

TEST_F(OverlayLaunchTest, RunsTheOverlayAnswersItAndStopsEverythingWhenTheGameShutsDown) {
    // Of these six messages only "refresh" and "getoverlaybind" get a reply. "noreply" is left
    // unanswered, "startlistener" goes to the key listener, and the two malformed lines must not
    // stop the later ones from being handled. The third message to the overlay is the key
    // forwarded further down.
    Script({
        R"({"Identifier":"overlay","Action":"refresh","Data":"null"})",
        "{not an envelope",
        R"({"Identifier":"overlay","Action":"noreply","Data":"null"})",
        R"({"Identifier":"startlistener","Value":4242})",
        "startlistener, but no JSON",
        R"({"Identifier":"overlay","Action":"getoverlaybind","Data":"null"})",
        "@expect 3",
        "@wait",
    });
    service_->RunOverlay();
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 2; }))
        << ::testing::PrintToString(Record());
    EXPECT_EQ(Record("recv "),
              (std::vector<std::string>{
                  R"({"Identifier":"overlay","Action":"refresh","Data":"answered"})",
                  R"({"Identifier":"overlay","Action":"getoverlaybind","Data":"answered"})"}));
    // The overlay's window is the Value it sent; the game's window comes from the service's
    // surroundings.
    EXPECT_EQ(keyListener_.Starts(),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{kGameWindow, 4242}}));

    // The name is not known in advance, so it is read back from the console and then expected in
    // the program's arguments.
    const std::string pipeName = PipeNameFromConsole();
    EXPECT_EQ(console_.Lines(),
              (std::vector<std::string>{"ipc started " + pipeName, "Process started"}));
    // An empty region prefix is passed as the word "null".
    EXPECT_EQ(Record("arg "),
              (std::vector<std::string>{"--parentHwnd", "197322", "--region", "null", "--pid",
                                        "8812", "--ipc", pipeName, "--cookie", kCookie}));
    // Five options with their values fill entries 0 to 9, so entry 10 is the first thing recorded
    // after the arguments: the pipe's text opens with a byte-order mark.
    EXPECT_EQ(Record()[10], "byte-order mark");

    // The key's name gets "pressed" added to form the action, and the data is an empty list.
    service_->ForwardKeyToOverlay(shared::WebMessageJson("routeAdvisor"));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record("recv ").size() == 3; }));
    EXPECT_EQ(Record("recv ")[2],
              R"({"Identifier":"overlay","Action":"routeAdvisorpressed","Data":"[]"})");
    EXPECT_TRUE(OverlayRunning());
    EXPECT_NE(ipcServer_.Get(), nullptr);

    ShutDownGameClient([&] { return console_.Has("Process killed"); });
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    // Both the game's shutdown and the overlay's exit clear the flag, as the next test shows, and
    // the second may not have happened yet. So only a minimum is checked.
    EXPECT_GE(keyListener_.Clears(), 1);
    EXPECT_EQ(Record("recv ").size(), 3u);
    service_->ForwardKeyToOverlay(
        shared::WebMessageJson("overlay"));  // no server any more: nothing happens
}

TEST_F(OverlayLaunchTest, AnOverlayThatExitsByItselfIsForgottenAndTheLaterShutdownChangesNothing) {
    window_.region = "ru-";
    Script({R"({"Identifier":"overlay","Action":"refresh","Data":"null"})", "@expect 1", "@exit"});
    service_->RunOverlay();
    ASSERT_TRUE(test_support::WaitUntil([&] { return console_.Has("Process killed"); }));
    EXPECT_TRUE(test_support::WaitUntil([&] { return !OverlayRunning(); }));
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_EQ(keyListener_.Clears(), 1);
    // Entry 3 is the value after "--region"; the prefix "ru-" is passed without its dash.
    EXPECT_EQ(Record("arg ")[3], "ru");

    // The second clear shows that the shutdown line was really handled. Without waiting for it,
    // the unchanged console below would prove nothing.
    ShutDownGameClient([&] { return keyListener_.Clears() == 2; });
    EXPECT_EQ(keyListener_.Clears(), 2);
    EXPECT_EQ(console_.Lines().size(), 3u);  // ipc started, Process started, Process killed
    EXPECT_FALSE(OverlayRunning());
}

TEST_F(OverlayLaunchTest, ALaunchRequestWhileTheOverlayRunsDoesNothing) {
    Script({"@wait"});
    service_->RunOverlay();
    // Ten argument lines and the byte-order mark make eleven, so the overlay is up and connected
    // before the second request.
    ASSERT_TRUE(test_support::WaitUntil([&] { return Record().size() >= 11; }));
    service_->RunOverlay();
    ui_.Run([] {});
    // A second launch would have added another "ipc started" line and a second update check.
    EXPECT_EQ(console_.Lines().size(), 2u);
    EXPECT_EQ(window_.updateChecks, 1);
}

struct CheckCase {
    const char* name;
    bool installed;
    bool ready;
    std::vector<host::BrowserCookie> cookies;
    std::vector<std::string> console;
    const char* checkFailure = nullptr;  // the overlay check fails with this text
};

TEST_F(OverlayLaunchTest, EachFailedCheckEndsTheLaunchBeforeThePipeExists) {
    // The rows follow the order of the checks. The cookie's name must match in case too, so
    // ".aspnetcore.cookies" is not found, and a cookie with an empty value counts as missing.
    const CheckCase cases[] = {
        {"no install folder", false, true, {{".AspNetCore.Cookies", kCookie}}, {}},
        {"overlay program not ready", true, false, {{".AspNetCore.Cookies", kCookie}}, {}},
        {"overlay check failed",
         true,
         false,
         {{".AspNetCore.Cookies", kCookie}},
         {"Overlay launch failed: the overlay program is busy"},
         "the overlay program is busy"},
        {"no session cookie",
         true,
         true,
         {{".aspnetcore.cookies", kCookie}, {"other", "x"}},
         {"cookie not found"}},
        {"session cookie without value",
         true,
         true,
         {{".AspNetCore.Cookies", ""}},
         {"cookie not found"}},
    };
    for (const auto& c : cases) {
        // A console and window per case start the counters at zero. They are declared before the
        // service that points to them, so they outlive it.
        Console console;
        FakeWindow window;
        window.ready = c.ready;
        if (c.checkFailure) {
            // The text comes back on the console behind "Overlay launch failed: ".
            window.failure = std::make_exception_ptr(std::runtime_error(c.checkFailure));
        }
        window.cookies = c.cookies;
        gameInstall_.folder =
            c.installed ? std::optional<std::string>((root_ / "game").string()) : std::nullopt;
        host::OverlayLaunchService service(Dependencies(console, window));
        service.RunOverlay();
        ui_.Run([] {});
        EXPECT_EQ(console.Lines(), c.console) << c.name;
        EXPECT_EQ(window.updateChecks, c.installed ? 1 : 0) << c.name;
        // Cookies are asked for only after both earlier checks passed: without an install folder
        // the two counters are 0 and 0, with a program that is not ready 1 and 0, without a cookie
        // 1 and 1.
        EXPECT_EQ(window.cookieQueries, c.installed && c.ready ? 1 : 0) << c.name;
        EXPECT_EQ(ipcServer_.Get(), nullptr) << c.name;
        EXPECT_FALSE(ui_.Run([&] { return service.HasOverlayProcess(); })) << c.name;
    }
}

TEST_F(OverlayLaunchTest, AProgramThatCannotStartTakesItsPipeAlongAndTheNextLaunchTriesAgain) {
    // A file that may not be executed.
    fs::remove(overlayHome_ / "vorlum3overlay.exe");
    // The name was a symbolic link to the real test program. Without the removal above, this would
    // write through the link into that program instead of making a new file without execute
    // permission.
    std::ofstream(overlayHome_ / "vorlum3overlay.exe") << "not a program\n";
    service_->RunOverlay();
    service_->RunOverlay();
    ui_.Run([] {});
    const auto lines = console_.Lines();
    // Two lines for each attempt: the pipe is started first, then the program fails. The second
    // attempt happens at all because the first left no process behind.
    ASSERT_EQ(lines.size(), 4u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(lines[2 * attempt].starts_with("ipc started Vorlum-"));
        EXPECT_TRUE(lines[2 * attempt + 1].starts_with("Overlay launch failed: cannot start"));
    }
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_FALSE(OverlayRunning());
}

}  // namespace

// A launch needs both a running state and a process. Launching with a process, or Running without
// one, starts nothing.
TEST_F(OverlayLaunchTest, LaunchesWhenTheWatcherReportsAGameWithItsWindow) {
    struct Report {
        shared::ProcessState state;
        bool withProcess;
        int launches;
    };
    const Report reports[] = {
        {shared::ProcessState::UnExists, false, 0},
        {shared::ProcessState::Launching, false, 0},
        {shared::ProcessState::Launching, true, 0},
        {shared::ProcessState::Running, false, 0},
        {shared::ProcessState::AlreadyRunning, true, 1},
        {shared::ProcessState::Running, true, 1},
    };
    window_.ready = false;  // each launch ends at the update check, which counts it
    for (const auto& report : reports) {
        // The window is shared by all reports, so each one is judged by how much the counter grew.
        // Reading it on the UI thread also waits for the launch just posted.
        const int before = ui_.Run([this] { return window_.updateChecks; });
        std::optional<shared::GameProcess> process;
        if (report.withProcess) {
            process = shared::GameProcess{4711, static_cast<platform::WindowId>(kGameWindow)};
        }
        service_->OnGameProcessChanged(report.state, process);
        EXPECT_EQ(ui_.Run([this] { return window_.updateChecks; }) - before, report.launches)
            << shared::ProcessStateName(report.state)
            << (report.withProcess ? " with" : " without");
    }
}

// The overlay is started by its path, so only from where nobody else can swap it: another user who
// may write the folder holding the data folder, and puts a folder of theirs with their own program
// at its name once the program was checked, gets nothing run.
TEST_F(OverlayLaunchTest, AnOverlayThatAnotherUserCouldSwapIsNotStarted) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // Write permission on a folder without the sticky bit is enough to rename entries owned by
    // someone else, which the swap below relies on.
    fs::permissions(root_.Path(), static_cast<fs::perms>(0777));
    const fs::path theirs = root_ / "their-program-ran";
    // The swap happens while the check is running and before its answer, so the launch goes on
    // with a path that now leads to another program.
    window_.duringCheck = [&] {
        test_support::RunAsUser(test_support::kNobody, [&] {
            fs::rename(root_ / "VORLIXAPP", root_ / "moved-away");
            fs::create_directories(overlayHome_);
            // If this script ever ran, it would leave the marker file behind.
            std::ofstream(overlayHome_ / "vorlum3overlay.exe")
                << "#!/bin/sh\ntouch '" << theirs.string() << "'\n";
            fs::permissions(overlayHome_ / "vorlum3overlay.exe", static_cast<fs::perms>(0755));
            return 0;
        });
    };
    service_->RunOverlay();
    ui_.Run([] {});
    const auto entries = log_->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Message, "The overlay cannot start: the program " +
                                      (overlayHome_ / "vorlum3overlay.exe").string() +
                                      " is reached through " + root_.Path().string() +
                                      ", which other users may write.");
    EXPECT_FALSE(OverlayRunning());
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    // Gives a program started by mistake time to create its marker before its absence is taken as
    // proof.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(theirs));
}

// A FIFO at the program's name is refused at once; the UI thread is never held by it.
TEST_F(OverlayLaunchTest, AFifoInPlaceOfTheOverlayIsRefusedAtOnce) {
    fs::remove(overlayHome_ / "vorlum3overlay.exe");
    // mkfifo fails when the name is taken, hence the removal first. Opening a FIFO for reading
    // normally blocks until a writer comes, and nobody writes to this one.
    ASSERT_EQ(::mkfifo((overlayHome_ / "vorlum3overlay.exe").c_str(), 0600), 0);
    service_->RunOverlay();
    ASSERT_TRUE(test_support::WaitUntil([&] { return !log_->Entries().empty(); }));
    // Would hang here if the launch were still holding the UI thread.
    ui_.Run([] {});
    EXPECT_EQ(log_->Entries()[0].Message, "The overlay cannot start: the program " +
                                              (overlayHome_ / "vorlum3overlay.exe").string() +
                                              " is not a regular file.");
    EXPECT_FALSE(OverlayRunning());
}

TEST_F(OverlayLaunchWithoutWineTest, SaysInTheLogWhyTheOverlayCannotStartAndTriesAgainLater) {
    service_->RunOverlay();
    service_->RunOverlay();
    ui_.Run([] {});
    const std::string why =
        "The overlay cannot start: Wine is not installed (no program \"no-such-wine-for-lumo\" "
        "was found in PATH).";
    const auto entries = log_->Entries();
    // One entry per request: the first failure is not remembered, so the second request tries
    // again.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.Level, 'E');
        EXPECT_EQ(entry.Message, why);
    }
    // Wine is missed before the pipe is made, so unlike a native program that cannot start, this
    // leaves no "ipc started" line.
    EXPECT_TRUE(console_.Lines().empty());
    EXPECT_EQ(ipcServer_.Get(), nullptr);
    EXPECT_FALSE(OverlayRunning());
}
