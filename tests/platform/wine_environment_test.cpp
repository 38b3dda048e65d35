#include "platform/wine_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;

fs::path Executable(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class WineEnvironmentTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"wine-environment-test"};
    const fs::path install_ = folder_ / "install-prefix";
    const fs::path systemWine_ = Executable(folder_ / "wine");
    const fs::path gameLoader_ = Executable(folder_ / "game-wine64");
};

TEST_F(WineEnvironmentTest, TheRunningGamesPrefixAndLoaderComeFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> gameEnvironment;
        fs::path prefix;
        fs::path loader;
    };
    const Case cases[] = {
        {"prefix and loader of the game",
         {"WINEPREFIX=/games/prefix", "WINELOADER=" + gameLoader_.string(), "HOME=/home/player"},
         "/games/prefix",
         gameLoader_},
        {"the game's home prefix", {"HOME=/home/player"}, "/home/player/.wine", systemWine_},
        {"a loader that is not there",
         {"WINEPREFIX=/games/prefix", "WINELOADER=/no/such/wine64"},
         "/games/prefix",
         systemWine_},
        {"a relative prefix is no prefix", {"WINEPREFIX=games"}, install_, systemWine_},
        {"nothing of Wine", {"PATH=/bin"}, install_, systemWine_},
    };
    auto environments = platform::MakeWineEnvironments(install_, systemWine_.string());
    for (const Case& c : cases) {
        test_support::ProcessWithEnvironment game(c.gameEnvironment);
        const platform::WineEnvironment found = environments->ForGame(game.Id());
        EXPECT_EQ(found.Prefix, c.prefix) << c.name;
        EXPECT_EQ(found.Loader, c.loader) << c.name;
    }
}

TEST_F(WineEnvironmentTest, WithoutAGameTheInstallsPrefixAndTheSystemsWine) {
    const platform::WineEnvironment found =
        platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(std::nullopt);
    EXPECT_EQ(found.Prefix, install_);
    EXPECT_EQ(found.Loader, systemWine_);
    // A game that is gone leaves the same.
    EXPECT_EQ(
        platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(999'999'999).Prefix,
        install_);
}

TEST_F(WineEnvironmentTest, WithoutWineItSaysWhatIsMissing) {
    for (const std::string& missing :
         {std::string("no-such-wine-for-lumo"), (folder_ / "none").string()}) {
        try {
            platform::MakeWineEnvironments(install_, missing)->ForGame(std::nullopt);
            ADD_FAILURE() << "a loader was found for " << missing;
        } catch (const platform::WineMissing& error) {
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

}  // namespace
