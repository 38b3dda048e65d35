// The process lookups with the game as Linux players run it: Windows stand-ins run by Wine.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process_watch/process_query.h"
#include "platform/processes/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_display.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::vector<std::unique_ptr<platform::IProcess>>& processes, int pid) {
    for (const auto& process : processes) {
        if (process->Id() == pid) return true;
    }
    return false;
}

class ProcessQueryUnderWine : public ::testing::Test {
protected:
    test_support::PrivateDisplay display_;
    test_support::WineGameFolder folder_;
    std::unique_ptr<platform::IProcessQuery> query_ = platform::MakeProcessQuery();
};

// Wine starts the game through a fork of a fork: its Linux parent is not the launcher, but the
// parent that the lookup tells is.
TEST_F(ProcessQueryUnderWine, TheParentOfAGameIsTheLauncherThatStartedItUntilTheLauncherEnds) {
    auto launch = folder_.StartThroughLauncher("gta_sa.exe", {});
    launch.Game.Expect("pid");
    int launcherPid = launch.Launcher->Process->Pid();
    int gamePid = folder_.LinuxPidOf("gta_sa.exe");

    auto game = query_->GetProcessById(gamePid);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(test_support::WaitUntil([&] { return game->ParentId() == launcherPid; }, 20s));
    EXPECT_EQ(game->MainModulePath(), std::filesystem::canonical(folder_.Path() / "gta_sa.exe"));
    EXPECT_TRUE(Contains(query_->GetProcessesByName("gta_sa"), gamePid));
    auto launcher = query_->GetProcessById(launcherPid);
    EXPECT_EQ(launcher->ParentId(), platform::CurrentProcessId());  // a Linux program started it
    EXPECT_EQ(launcher->MainModulePath(),
              std::filesystem::canonical(folder_.Path() / "Multi Theft Auto.exe"));

    launch.Launcher->Control.RequestStop();
    launch.Launcher->Process->Wait();
    EXPECT_TRUE(test_support::WaitUntil([&] { return !game->ParentId().has_value(); }, 20s));
    EXPECT_FALSE(game->HasExited());
}

// The first thread of a Windows program may end while another one keeps the program running.
TEST_F(ProcessQueryUnderWine, AGameWhoseMainThreadEndedRunsUntilItsLastThreadEnds) {
    auto run = folder_.Start("gta_sa.exe", {"--window-after", "0", "--main-thread-exits"});
    run->Control.Expect("main thread exits");
    int pid = run->Process->Pid();

    auto game = query_->GetProcessById(pid);
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(game->HasExited());
    EXPECT_TRUE(Contains(query_->GetProcessesByName("GTA_SA.EXE"), pid));
    EXPECT_EQ(game->MainModulePath(), std::filesystem::canonical(folder_.Path() / "gta_sa.exe"));
    EXPECT_EQ(game->ParentId(), platform::CurrentProcessId());

    run->Control.RequestStop();
    EXPECT_TRUE(test_support::WaitUntil([&] { return game->HasExited(); }, 20s));
}

// Asking Wine runs our lister with the loader that the program's environment names: never for
// another user's program, whose environment that user chooses. Run as the user "nobody" (needs
// root to switch to it).
TEST_F(ProcessQueryUnderWine, AnotherUsersProgramIsNotAskedAbout) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    auto game = folder_.Start("gta_sa.exe", {});  // keeps the prefix's Wine server running
    game->Control.Expect("pid");
    test_support::FakeGameFolder foreign;
    auto program = foreign.AddProgram("wine64-preloader");
    for (const auto& folder : {foreign.Path(), foreign.Path().parent_path()}) {
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    auto marker = foreign.Path() / "loader-ran";
    auto loader = foreign.Path() / "loader";
    std::ofstream(loader) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    std::filesystem::permissions(loader, std::filesystem::perms::all);

    test_support::ChildProcess other(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", program.string(), "C:\\gta_sa.exe"},
        {"WINEPREFIX=" + test_support::WineTestPrefix().string(), "WINELOADER=" + loader.string()});
    auto line = other.ReadLine(10s);
    if (!line || !line->starts_with("pid "))
        GTEST_SKIP() << "cannot run a program as another user here";
    int pid = std::stoi(line->substr(4));

    auto process = query_->GetProcessById(pid);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->ParentId(), platform::CurrentProcessId());  // its Linux parent, setpriv's
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
