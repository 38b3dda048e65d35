// The windows of a Windows program run by Wine, named both ways: the game stand-in tells its
// window's X11 window and handle, and the prefix's windows as our lister reports them agree.
#include "platform/wine/wine_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/private_display.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

class WineWindowsTest : public ::testing::Test {
protected:
    const platform::WineEnvironment wine_ = test_support::TestWine();
    test_support::PrivateDisplay display_;
    test_support::WineGameFolder folder_;
    std::unique_ptr<platform::IWineWindows> windows_ = platform::MakeWineWindows();
};

TEST_F(WineWindowsTest, TheGamesWindowIsNamedBothWaysAndOthersAreNot) {
    auto game = folder_.Start("gta_sa.exe", {"--window-after", "0"});
    const platform::WindowId x11 = std::stoull(game->Control.Expect("window"));
    const platform::WindowHandle handle = std::stoul(game->Control.Expect("handle"));
    ASSERT_NE(x11, 0u);
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(windows_->HandleOf(wine_, x11), handle);
    EXPECT_EQ(windows_->X11WindowOf(wine_, handle), x11);

    // No window of the prefix; and a prefix whose Wine cannot run the lister tells nothing.
    EXPECT_EQ(windows_->HandleOf(wine_, x11 + 0x10000), std::nullopt);
    EXPECT_EQ(windows_->X11WindowOf(wine_, 0), std::nullopt);
    EXPECT_EQ(windows_->HandleOf({wine_.Prefix, "/bin/false"}, x11), std::nullopt);
}

// Windows of one prefix shown on two X displays can carry the same X11 id; such an id names no
// window, while each window's handle still names its own. A shell script plays Wine's loader and
// answers for the lister.
TEST_F(WineWindowsTest, AnX11IdThatTwoWindowsCarryNamesNone) {
    test_support::TempDirectory folder{"lumo-wine-windows"};
    const std::filesystem::path loader = folder.Path() / "loader.sh";
    std::ofstream(loader) << "#!/bin/sh\nwhile read line; do printf '"
                          << "process\\t40\\t0\\t0\\t2097153:65604\\tC:\\\\a.exe\\n"
                          << "process\\t48\\t0\\t0\\t2097153:65620,2097160:65630\\tC:\\\\b.exe\\n"
                          << "end\\n'; done\n";
    std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
    const platform::WineEnvironment shared{folder.Path() / "prefix", loader};

    EXPECT_EQ(windows_->HandleOf(shared, 2097153), std::nullopt);
    EXPECT_EQ(windows_->HandleOf(shared, 2097160), 65630u);
    EXPECT_EQ(windows_->X11WindowOf(shared, 65620), 2097153u);
}

}  // namespace
