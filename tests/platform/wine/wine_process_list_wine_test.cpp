// Our process lister in the tests' prefix, under real Wine: it stays up and answers while a
// program of the prefix runs, and ends after it, so it never keeps the prefix's Wine server up.
// It runs alone: any Windows program of another test would keep the lister up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/wine/wine_process_list.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

using namespace std::chrono_literals;
using platform::linux_detail::kProcessListerFile;
using platform::linux_detail::ListWindowsProcesses;
using platform::linux_detail::WindowsProcess;

std::vector<int> OurListers() {
    return test_support::ChildrenWith(kProcessListerFile);
}

TEST(WindowsProcessListUnderWine, TheListerStaysUpWhileAProgramRunsAndEndsAfterIt) {
    test_support::TestWine();
    test_support::WineGameFolder folder;
    auto launcher = folder.Start("Multi Theft Auto.exe", {"--game", "missing.exe"});
    launcher->Control.Expect("error start");
    const platform::linux_detail::WineSetup setup{test_support::WineTestPrefix(), "wine"};

    auto list = ListWindowsProcesses(setup);
    ASSERT_TRUE(list.has_value());
    const std::string launcherPath =
        test_support::WindowsPathOf(folder.Path() / "Multi Theft Auto.exe");
    EXPECT_TRUE(std::any_of(list->begin(), list->end(), [&](const WindowsProcess& process) {
        return process.ImagePath == launcherPath;
    }));
    const std::vector<int> listers = OurListers();
    ASSERT_EQ(listers.size(), 1u);
    std::this_thread::sleep_for(1500ms);  // longer than the lister waits between its looks
    ASSERT_TRUE(ListWindowsProcesses(setup).has_value());
    EXPECT_EQ(OurListers(), listers);  // the same lister answered

    launcher->Control.RequestStop();
    EXPECT_TRUE(test_support::WaitUntil([] { return OurListers().empty(); }, 20s));
    // Asked again, it starts again.
    EXPECT_TRUE(ListWindowsProcesses(setup).has_value());
}

}  // namespace
