#include "host/window/theme_icons.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_directory.h"

namespace host {
namespace {

TEST(ThemeIconsTest, OnlyACompletePairIsUsed) {
    test_support::TempDirectory folder;
    ThemeIcons icons{folder / "dark.ico", folder / "light.ico", folder / "traydark.ico",
                     folder / "traylight.ico"};
    EXPECT_FALSE(icons.WindowIcon(platform::Theme::Dark));
    std::ofstream(folder / "dark.ico") << "icon";
    std::ofstream(folder / "traydark.ico") << "icon";
    std::ofstream(folder / "traylight.ico") << "icon";
    EXPECT_FALSE(icons.WindowIcon(platform::Theme::Dark));  // the light file is missing
    EXPECT_FALSE(icons.WindowIcon(platform::Theme::Light));
    EXPECT_EQ(icons.TrayIcon(platform::Theme::Dark), folder / "traydark.ico");
    EXPECT_EQ(icons.TrayIcon(platform::Theme::Light), folder / "traylight.ico");
    EXPECT_EQ(ThemeIcons{}.WindowDark, "Assets/vorlum3dark.ico");
    EXPECT_EQ(ThemeIcons{}.In("/opt/lumo").TrayLight, "/opt/lumo/Assets/vorlum3traylight.ico");
}

}  // namespace
}  // namespace host
