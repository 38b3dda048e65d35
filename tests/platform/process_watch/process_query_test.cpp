/*
 * Checks the process lookups against real child processes. A test starts a program from its game
 * folder, reads the pid that the program announces, then asks the query about that pid or about a
 * name. The query is asked anew for each lookup, while a process object obtained from it is kept
 * across the end of its process to see how its answers change. The last test starts a program
 * under a Wine loader's name, with a prefix laid out by hand, so Wine itself is not needed.
 */
#include "platform/process_watch/process_query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/processes/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/wait_until.h"

namespace {

using test_support::FakeGameFolder;

bool Contains(const std::vector<std::unique_ptr<platform::IProcess>>& processes, int pid) {
    for (const auto& process : processes) {
        if (process->Id() == pid) return true;
    }
    return false;
}

class ProcessQuery : public ::testing::Test {
protected:
    FakeGameFolder folder_;
    std::unique_ptr<platform::IProcessQuery> query_ = platform::MakeProcessQuery();
};

// The name has 26 characters before ".exe", while the name Linux keeps for a process holds 15
// ("a-program-with-"), so a lookup that went by that alone could not pass.
TEST_F(ProcessQuery, FindsAProgramByNameWithOrWithoutExeIgnoringCase) {
    auto game = folder_.StartDirectly("a-program-with-a-long-name.exe", {});
    int pid = test_support::AnnouncedPid(*game);
    for (const char* name : {"a-program-with-a-long-name", "a-program-with-a-long-name.exe",
                             "A-Program-With-A-Long-Name", "A-PROGRAM-WITH-A-LONG-NAME.EXE"}) {
        EXPECT_TRUE(Contains(query_->GetProcessesByName(name), pid)) << name;
    }
    // The whole name has to match: neither a leading part of it nor a longer name that contains it
    // finds the process.
    EXPECT_FALSE(Contains(query_->GetProcessesByName("a-program-with-a-long"), pid));
    EXPECT_FALSE(Contains(query_->GetProcessesByName("a-program-with-a-long-name.exe.bak"), pid));
}

TEST_F(ProcessQuery, TellsTheParentAndTheProgramFileOfAProcess) {
    auto launcher = folder_.StartThroughLauncher("gta_sa.exe", {});
    // Both pids come from the launcher's output, its own first and the game's second, so these two
    // calls must keep their order.
    int launcherPid = test_support::AnnouncedPid(*launcher);
    int gamePid = test_support::AnnouncedPid(*launcher);

    auto game = query_->GetProcessById(gamePid);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Id(), gamePid);
    EXPECT_FALSE(game->HasExited());
    EXPECT_EQ(game->ParentId(), launcherPid);
    EXPECT_EQ(game->MainModulePath(), std::filesystem::canonical(folder_.Path() / "gta_sa.exe"));
    EXPECT_EQ(query_->GetProcessById(launcherPid)->ParentId(), platform::CurrentProcessId());
}

TEST_F(ProcessQuery, AProcessThatEndedHasExitedEvenBeforeItsParentCollectsIt) {
    auto launcher = folder_.StartThroughLauncher("gta_sa.exe", {});
    test_support::AnnouncedPid(*launcher);  // the launcher's own line comes first
    int gamePid = test_support::AnnouncedPid(*launcher);
    // This object is taken while the game runs and kept through both later stages: ended but not
    // collected, then collected.
    auto game = query_->GetProcessById(gamePid);
    ASSERT_NE(game, nullptr);

    launcher->Pause();  // the launcher cannot collect its ended child
    test_support::Terminate(gamePid);
    EXPECT_TRUE(test_support::WaitUntil([&] { return game->HasExited(); }));
    EXPECT_NE(query_->GetProcessById(gamePid), nullptr);  // still in the table, as a zombie

    launcher->Resume();
    launcher->Wait();  // the launcher collects the game and ends
    EXPECT_TRUE(game->HasExited());
    // With the process collected, the two questions fail differently: the parent is just empty,
    // but the program file throws.
    EXPECT_EQ(game->ParentId(), std::nullopt);
    EXPECT_THROW(game->MainModulePath(), platform::ProcessQueryError);
    EXPECT_EQ(query_->GetProcessById(gamePid), nullptr);
}

TEST_F(ProcessQuery, NoProcessForIdsThatNameNone) {
    // 0x7ffffff0 is 2147483632, far above 4194304, the highest pid limit Linux allows, so no
    // process can hold it.
    for (platform::ProcessId id : {0, -1, 0x7ffffff0}) {
        EXPECT_EQ(query_->GetProcessById(id), nullptr) << id;
    }
}

// A Windows program run by Wine: the program file is Wine's loader, the command line names the
// Windows program, and its path is found through the prefix that the process runs in.
TEST_F(ProcessQuery, NamesAWindowsProgramRunByWineByItsExeAndMapsItsPath) {
    auto prefix = folder_.Path().parent_path() / "prefix";
    std::filesystem::create_directories(prefix / "drive_c" / "Games" / "MTA Tarrow");
    std::filesystem::create_directories(prefix / "dosdevices");
    // The link is relative to its own folder: from dosdevices, "../drive_c" is the prefix's
    // drive_c.
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::ofstream(prefix / "drive_c" / "Games" / "MTA Tarrow" / "gta_sa.exe") << "MZ";

    const char* saved = std::getenv("WINEPREFIX");
    // A copy is kept because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // The path differs in case from the folders on disk; the lookup has to answer with the
    // spelling on disk. The variable is needed only while the child starts, which takes its
    // environment from this process.
    auto wine = folder_.StartDirectly("wine64-preloader", {R"(C:\GAMES\mta tarrow\GTA_SA.exe)"});
    if (saved)
        setenv("WINEPREFIX", keep.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
    int pid = test_support::AnnouncedPid(*wine);

    EXPECT_TRUE(Contains(query_->GetProcessesByName("gta_sa"), pid));
    EXPECT_FALSE(Contains(query_->GetProcessesByName("wine64-preloader"), pid));
    EXPECT_EQ(
        query_->GetProcessById(pid)->MainModulePath(),
        std::filesystem::canonical(prefix / "drive_c" / "Games" / "MTA Tarrow" / "gta_sa.exe"));
}

}  // namespace
