// The install folder as the program finds it in a real Wine prefix: the tests' prefix registers
// one the way the game's installer does.
#include <gtest/gtest.h>

#include "platform/wine/game_install.h"
#include "tests/support/wine_game_folder.h"

namespace {

TEST(GameInstallUnderWine, TheRegisteredFolderIsFoundThroughThePrefixsDriveC) {
    std::vector<std::string> problems;
    auto install =
        platform::MakeGameInstall(test_support::WineTestPrefix(),
                                  [&](const std::string& problem) { problems.push_back(problem); });
    auto folder = install->InstallFolder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(std::filesystem::path(*folder),
              std::filesystem::canonical(test_support::RegisteredWineGameFolder()));
    EXPECT_TRUE(problems.empty());
}

}  // namespace
