// The watcher's rules over fake platform services: which processes count as the game, the
// order of its reports, and how failures end quietly.
#include "shared/watcher/process_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/shared/watcher/watcher_reports.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessId;
using platform::WindowId;
using shared::GameProcess;
using shared::ProcessState;
using shared::ProcessWatcher;
using shared::testing::WatcherReports;
using ::testing::ElementsAre;

// The pair used by most tests: the launcher counts because it lies directly in this folder under
// this file name.
const std::string kFolder = "/games/MTA Tarrow";
const std::string kLauncherPath = "/games/MTA Tarrow/Multi Theft Auto.exe";

// Tests fill this with braces by position, so the order of the fields matters. The two flags come
// last and can be left out.
struct FakeProcessInfo {
    std::string Name;                   // as the process table shows it
    std::optional<ProcessId> Parent;    // none: cannot be read
    std::optional<std::string> Module;  // none: cannot be read
    bool Exited = false;
    bool FailsWhenAsked = false;  // every question about it fails
};

// The process table: shared by the query and the processes it hands out.
class FakeProcesses final : public platform::IProcessQuery {
public:
    // An existing entry is replaced. Processes already handed out look themselves up by id, so
    // they see the new data at their next question.
    void Add(ProcessId id, FakeProcessInfo info) {
        std::lock_guard lock(state_->Mutex);
        state_->Table[id] = std::move(info);
    }
    void SetExited(ProcessId id) {
        std::lock_guard lock(state_->Mutex);
        // Add the process first: for an unknown id this would create an empty entry.
        state_->Table[id].Exited = true;
    }

    std::vector<std::unique_ptr<platform::IProcess>> GetProcessesByName(
        std::string_view name) override {
        std::vector<std::unique_ptr<platform::IProcess>> found;
        std::lock_guard lock(state_->Mutex);
        for (const auto& [id, info] : state_->Table) {
            // The caller passes the name without its extension, so "gta_sa" finds "gta_sa.exe".
            // The match is exact in case, and results come in rising order of id because the table
            // is a sorted map.
            if (info.Name == std::string(name) + ".exe")
                found.push_back(std::make_unique<Process>(state_, id));
        }
        return found;
    }
    std::unique_ptr<platform::IProcess> GetProcessById(ProcessId id) override {
        std::lock_guard lock(state_->Mutex);
        // Null stands for a process that has gone before it could be opened.
        if (!state_->Table.contains(id)) return nullptr;
        return std::make_unique<Process>(state_, id);
    }

private:
    // Held by shared pointer in both the query and its processes, so a process stays usable after
    // the query is destroyed. The mutex is needed because the watcher's following thread asks
    // while the test thread changes the table.
    struct State {
        std::mutex Mutex;
        std::map<ProcessId, FakeProcessInfo> Table;
    };
    class Process final : public platform::IProcess {
    public:
        Process(std::shared_ptr<State> state, ProcessId id) : state_(std::move(state)), id_(id) {}
        ProcessId Id() const override { return id_; }
        bool HasExited() const override { return Info().Exited; }
        std::optional<ProcessId> ParentId() const override { return Info().Parent; }
        // An unreadable module throws, while an unreadable parent comes back as nullopt, so the
        // watcher is tested with both kinds of failure.
        std::filesystem::path MainModulePath() const override {
            auto module = Info().Module;
            if (!module) throw platform::ProcessQueryError("access denied");
            return *module;
        }

    private:
        // Returns a copy taken under the lock, so callers read it without holding the lock.
        // HasExited, ParentId and MainModulePath come through here and therefore throw when
        // FailsWhenAsked is set; Id does not and keeps answering.
        FakeProcessInfo Info() const {
            std::lock_guard lock(state_->Mutex);
            const auto& info = state_->Table.at(id_);
            if (info.FailsWhenAsked) throw platform::ProcessQueryError("gone");
            return info;
        }
        std::shared_ptr<State> state_;
        ProcessId id_;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Maps a process to its window, with 0 for none. The lock lets the test show a window while the
// following thread is looking for it.
class FakeWindows final : public platform::IWindowLookup {
public:
    void Show(ProcessId process, WindowId window) {
        std::lock_guard lock(mutex_);
        windows_[process] = window;
    }
    WindowId MainWindow(ProcessId process) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(process);
        return it == windows_.end() ? 0 : it->second;
    }

private:
    std::mutex mutex_;
    std::map<ProcessId, WindowId> windows_;
};

// Delivers the events the test makes, on the test's thread.
class FakeEvents final : public platform::IProcessEvents {
public:
    platform::ProcessEventSource Source() const override {
        return platform::ProcessEventSource::ProcPolling;
    }
    std::string Description() const override { return "Events come from the test."; }
    // Only keeps the handlers. Started and Stopped may be used after this call and not before,
    // since calling an empty std::function throws.
    void Start(std::function<void(const platform::ProcessStartEvent&)> onStart,
               std::function<void(const platform::ProcessStopEvent&)> onStop) override {
        ++Starts;
        onStart_ = std::move(onStart);
        onStop_ = std::move(onStop);
    }
    // The handler has finished when this returns, so whatever the watcher reports directly from
    // the event can be checked without waiting.
    void Started(ProcessId id, ProcessId parent, const std::string& image) {
        onStart_({id, parent, image});
    }
    void Stopped(ProcessId id) { onStop_({id}); }
    void OnTrouble(std::function<void(const std::string&)> handler) override {
        onTrouble_ = std::move(handler);
    }
    void Trouble(const std::string& text) { onTrouble_(text); }

    // Counts the calls of Start, to show that a second StartWatcher does not subscribe again.
    int Starts = 0;

private:
    std::function<void(const std::string&)> onTrouble_;
    std::function<void(const platform::ProcessStartEvent&)> onStart_;
    std::function<void(const platform::ProcessStopEvent&)> onStop_;
};

class MockLogger : public shared::ILogger<ProcessWatcher> {
public:
    MOCK_METHOD(void, LogInformation, (std::string_view, bool, bool, bool), (override));
    MOCK_METHOD(void, LogWarning, (std::string_view, bool, bool, bool), (override));
    MOCK_METHOD(void, LogError, (std::string_view, std::string_view, bool, bool, bool), (override));
};

class Watcher : public ::testing::Test {
protected:
    // The raw pointer is taken before ownership moves into the watcher, so events_ is valid only
    // while that watcher lives, and another call redirects it to the new one. The process table
    // and the windows are shared, so tests can go on changing them after the watcher is built.
    std::unique_ptr<ProcessWatcher> Make(std::optional<std::string> folder = kFolder) {
        auto events = std::make_unique<FakeEvents>();
        events_ = events.get();
        return std::make_unique<ProcessWatcher>(
            std::move(folder), ProcessWatcher::Platform{std::move(events), processes_, windows_},
            std::make_shared<::testing::NiceMock<MockLogger>>(), console_);
    }

    void AddLauncher(ProcessId id, const std::string& path = kLauncherPath) {
        processes_->Add(id, {"Multi Theft Auto.exe", 1, path});
    }

    // A started watcher for the install folder, whose launcher runs as process 10.
    void StartWatching() {
        // The order matters: the launcher must be in the table before anything asks for a game's
        // parent, and the reports must be attached before StartWatcher, which reports running
        // games before it returns.
        AddLauncher(10);
        watcher_ = Make();
        reports_.emplace(*watcher_);
        watcher_->StartWatcher();
    }

    // The game `id` started by process `parent` as `image`.
    void StartGame(ProcessId id, ProcessId parent, const std::string& image = "/x/gta_sa.exe") {
        // The entry comes before the event, because the watcher opens the process by id while it
        // handles the event and would otherwise take it for gone.
        processes_->Add(id, {std::string(FileNamePart(image)), parent, image});
        events_->Started(id, parent, image);
    }

    static std::string_view FileNamePart(std::string_view path) {
        // Accepts both separators, so C:\GAMES\MTA\GTA_SA.EXE gives GTA_SA.EXE. Without a
        // separator the search returns npos, and npos + 1 wraps to 0, which keeps the whole text.
        return path.substr(path.find_last_of("/\\") + 1);
    }

    std::shared_ptr<FakeProcesses> processes_ = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeWindows> windows_ = std::make_shared<FakeWindows>();
    FakeEvents* events_ = nullptr;
    // Declared before watcher_ and so destroyed after it, because the watcher's following thread
    // may write here until the watcher is gone.
    std::ostringstream console_;
    std::unique_ptr<ProcessWatcher> watcher_;
    std::optional<WatcherReports> reports_;
};

TEST_F(Watcher, SaysInTheLogOnceHowItFollowsProcesses) {
    auto logger = std::make_shared<MockLogger>();
    // The text is what FakeEvents::Description returns; a second message of the same kind would
    // fail the test.
    EXPECT_CALL(*logger,
                LogInformation(std::string_view("Events come from the test."), true, true, true))
        .Times(1);
    ProcessWatcher watcher(kFolder, {std::make_unique<FakeEvents>(), processes_, windows_}, logger,
                           console_);
    watcher.StartWatcher();
}

TEST_F(Watcher, WritesWhatKeepsItsSourceFromTellingAStartToTheLogAsAWarning) {
    auto logger = std::make_shared<::testing::NiceMock<MockLogger>>();
    auto events = std::make_unique<FakeEvents>();
    FakeEvents* source = events.get();
    ProcessWatcher watcher(kFolder, {std::move(events), processes_, windows_}, logger, console_);
    EXPECT_CALL(*logger,
                LogWarning(std::string_view("Wine could not be asked."), true, true, true));
    // StartWatcher has not been called, so the watcher must set its trouble handler when it is
    // constructed.
    source->Trouble("Wine could not be asked.");
}

// Which running game counts at the start: one with a window whose parent is the launcher in the
// install folder.
struct ParentCase {
    // LauncherName is the parent's name in the process table and LauncherModule the path of its
    // program. They are separate so that a case can make one right and the other wrong.
    const char* Name;
    std::optional<std::string> Folder;
    std::optional<std::string> LauncherModule;  // none: unreadable
    std::optional<ProcessId> GameParent;        // none: unreadable
    const char* LauncherName;
    bool Counts;
};

class WatcherParentCheck : public Watcher, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(WatcherParentCheck, ReportsARunningGameOnlyWhenItsParentIsTheLauncher) {
    const ParentCase& c = GetParam();
    processes_->Add(10, {c.LauncherName, 1, c.LauncherModule});
    processes_->Add(20, {"gta_sa.exe", c.GameParent, "/games/MTA Tarrow/gta_sa.exe"});
    // The game has a window in every case, so the parent alone decides whether it counts.
    windows_->Show(20, 0x2000);
    auto watcher = Make(c.Folder);
    WatcherReports reports(*watcher);
    watcher->StartWatcher();
    if (c.Counts) {
        ASSERT_THAT(reports.States(), ElementsAre(ProcessState::AlreadyRunning));
        EXPECT_EQ(watcher->WindowHandle(), 0x2000u);
    } else {
        EXPECT_THAT(reports.States(), ::testing::IsEmpty());
        EXPECT_EQ(watcher->State(), ProcessState::UnExists);
        EXPECT_EQ(watcher->WindowHandle(), 0u);
    }
}

// Most of the refused cases break a single condition: the launcher's folder, its name, or the
// reading of the parent or the module. An accepted case shows that a trailing slash and letter
// case in the folder do not matter. Without a folder the expected path is just "/Multi Theft
// Auto.exe", so a launcher inside a folder is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherParentCheck,
    ::testing::Values(
        ParentCase{"LauncherInTheFolder", kFolder, kLauncherPath, 10, "Multi Theft Auto.exe", true},
        ParentCase{"FolderWithTrailingSlashAndOtherCase", "/GAMES/mta tarrow/",
                   "/games/MTA Tarrow/MULTI THEFT AUTO.EXE", 10, "Multi Theft Auto.exe", true},
        ParentCase{"LauncherElsewhere", kFolder, "/elsewhere/Multi Theft Auto.exe", 10,
                   "Multi Theft Auto.exe", false},
        ParentCase{"ParentIsAnotherProgram", kFolder, kLauncherPath, 10, "explorer.exe", false},
        ParentCase{"ParentUnreadable", kFolder, kLauncherPath, std::nullopt, "Multi Theft Auto.exe",
                   false},
        ParentCase{"LauncherModuleUnreadable", kFolder, std::nullopt, 10, "Multi Theft Auto.exe",
                   false},
        ParentCase{"NoFolderLauncherAtTheRoot", std::nullopt, "/Multi Theft Auto.exe", 10,
                   "Multi Theft Auto.exe", true},
        ParentCase{"NoFolderLauncherInAFolder", std::nullopt, kLauncherPath, 10,
                   "Multi Theft Auto.exe", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Watcher, ReportsEachRunningGameOnTheCallingThreadAndKeepsTheLast) {
    processes_->Add(20, {"gta_sa.exe", 10, "/x/gta_sa.exe"});
    processes_->Add(21, {"proxy_sa.exe", 10, "/x/proxy_sa.exe"});
    processes_->Add(22, {"gta_sa.exe", 10, "/x/gta_sa.exe"});  // no window: not counted
    windows_->Show(20, 0x2000);
    windows_->Show(21, 0x2100);
    StartWatching();
    watcher_->StartWatcher();  // the second call does nothing

    auto all = reports_->All();
    ASSERT_EQ(all.size(), 2u);
    // The gta_sa game comes before the proxy_sa one, and each gets its own report. The state keeps
    // one game, the last reported, which is why the handle below is 0x2100 and not 0x2000.
    EXPECT_EQ(all[0].Process->Id, 20);
    EXPECT_EQ(all[1].Process->Id, 21);
    EXPECT_EQ(all[1].Process->MainWindowHandle, 0x2100u);
    EXPECT_EQ(all[0].Thread, std::this_thread::get_id());
    EXPECT_EQ(watcher_->State(), ProcessState::AlreadyRunning);
    EXPECT_EQ(watcher_->WindowHandle(), 0x2100u);
    EXPECT_EQ(events_->Starts, 1);
}

TEST_F(Watcher, FollowsAStartedGameUntilItsWindowShows) {
    StartWatching();
    // A Windows path in upper case must still be recognised by its last part.
    StartGame(30, 10, R"(C:\GAMES\MTA\GTA_SA.EXE)");
    ASSERT_TRUE(reports_->WaitForCount(1, 1s));
    EXPECT_EQ(watcher_->State(), ProcessState::Launching);
    EXPECT_EQ(reports_->All()[0].Process, std::nullopt);
    // The console line belongs to Running, so nothing is printed while the game is only launching.
    EXPECT_EQ(console_.str(), "");

    // The watcher is not told about the window; its following thread has to find it by asking
    // again.
    windows_->Show(30, 0x3000);
    ASSERT_TRUE(reports_->WaitForCount(2, 2s));
    auto running = reports_->All()[1];
    EXPECT_EQ(running.State, ProcessState::Running);
    ASSERT_TRUE(running.Process.has_value());
    EXPECT_EQ(running.Process->Id, 30);
    EXPECT_EQ(running.Process->MainWindowHandle, 0x3000u);
    // Running came from the following thread, unlike the reports made during StartWatcher.
    EXPECT_NE(running.Thread, std::this_thread::get_id());
    EXPECT_EQ(watcher_->WindowHandle(), 0x3000u);

    events_->Stopped(31);  // another process: nothing changes
    EXPECT_EQ(watcher_->State(), ProcessState::Running);
    // The id matches the recorded game, so the report is made within this call and needs no wait.
    events_->Stopped(30);
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching, ProcessState::Running,
                                                ProcessState::UnExists));
    EXPECT_EQ(reports_->All()[2].Process, std::nullopt);
    EXPECT_EQ(watcher_->WindowHandle(), 0u);

    watcher_.reset();  // the console line follows the report; the following thread has ended now
    EXPECT_EQ(console_.str(), "PROCESS LAUNCHED\n");
}

// A start told late, once its window shows already, is still Launching before Running.
TEST_F(Watcher, AGameWithItsWindowAlreadyShownIsLaunchingThenRunningAtOnce) {
    StartWatching();
    // Shown before the event, so the first look finds the window and both reports are there when
    // StartGame returns.
    windows_->Show(30, 0x3000);
    StartGame(30, 10, "/x/proxy_sa.exe");
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching, ProcessState::Running));
}

TEST_F(Watcher, IgnoresOtherProgramsAndGamesOfOtherParents) {
    StartWatching();
    processes_->Add(11, {"Multi Theft Auto.exe", 1, "/elsewhere/Multi Theft Auto.exe"});
    // Near misses of the file name: something after it, something before it, no extension, and a
    // trailing slash that leaves the last part empty. All of them use the right parent, so only
    // the name can rule them out.
    for (const char* image :
         {"/x/gta_sa.exe.bak", "/x/notgta_sa.exe", "/x/gta_sa", "/x/gta_sa.exe/"}) {
        StartGame(40, 10, image);
    }
    StartGame(41, 11);                          // started by a launcher elsewhere
    // No table entry is added for 42, so opening it yields null and the start is dropped.
    events_->Started(42, 10, "/x/gta_sa.exe");  // gone before it could be opened
    std::this_thread::sleep_for(400ms);
    EXPECT_THAT(reports_->States(), ::testing::IsEmpty());
    EXPECT_EQ(watcher_->State(), ProcessState::UnExists);
}

TEST_F(Watcher, AGameThatEndsBeforeItsWindowLeavesTheStateLaunching) {
    StartWatching();
    StartGame(30, 10);
    // Marked as ended before the stop event, so the following thread can notice and give up. A
    // game is recorded only once its window is found, so the stop matches nothing and UnExists is
    // not reported.
    processes_->SetExited(30);
    events_->Stopped(30);  // never recorded: no report
    std::this_thread::sleep_for(400ms);
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching));
    EXPECT_EQ(watcher_->State(), ProcessState::Launching);
}

TEST_F(Watcher, AnErrorWhileFollowingAGameEndsTheFollowingQuietly) {
    StartWatching();
    StartGame(30, 10);
    // Replaces the entry while the game is being followed, so the next question throws on the
    // following thread. An exception leaving that thread would end the whole test program, so the
    // watcher has to catch it.
    processes_->Add(30, {"gta_sa.exe", 10, "/x/gta_sa.exe", false, /*FailsWhenAsked=*/true});
    // With the window present, a watcher that carried on after the error would report Running and
    // fail the check below.
    windows_->Show(30, 0x3000);
    std::this_thread::sleep_for(400ms);
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching));
}

TEST_F(Watcher, TheLastStartedGameWins) {
    StartWatching();
    for (ProcessId game : {30, 31}) {
        // Showing each window first makes both games Running before the loop ends. The handles are
        // 0x1E00 for 30 and 0x1F00 for 31.
        windows_->Show(game, static_cast<WindowId>(game * 0x100));
        StartGame(game, 10);
    }
    EXPECT_EQ(watcher_->WindowHandle(), 31u * 0x100);
    // Game 31 has replaced 30 as the recorded one, so this end must not reset the state although
    // 30 was running too.
    events_->Stopped(30);  // no longer the recorded game
    EXPECT_EQ(watcher_->State(), ProcessState::Running);
    events_->Stopped(31);
    EXPECT_EQ(watcher_->State(), ProcessState::UnExists);
}

TEST_F(Watcher, GoesAwayWhileAGameIsStillBeingFollowed) {
    StartWatching();
    StartGame(30, 10);
    // The destructor has to stop the following thread even though the window was never found. It
    // also destroys the event source, so events_ must not be used after this line.
    watcher_.reset();  // the following stops; the game's window never comes
    // A following thread that was still alive could now find the window and add a Running report.
    windows_->Show(30, 0x3000);
    EXPECT_THAT(reports_->States(), ElementsAre(ProcessState::Launching));
}

}  // namespace
