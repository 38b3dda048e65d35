/*
 * Checks which Wine prefix and loader are chosen for a game, with small processes that carry a
 * given environment in place of the game. The game's own values come first, and the install's
 * prefix and the system's Wine fill in what it does not give. Processes and prefixes of another
 * user are kept apart from this: such a process's environment is ignored, while such a prefix is
 * refused with an error. The tests that change users need root and are skipped without it.
 */
#include "platform/wine_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;

// Makes a file that counts as a loader. The stream is a temporary and closes at the end of its
// statement, before the permissions are set; execute permission for others lets the file count for
// another user too.
fs::path Executable(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
}

class WineEnvironmentTest : public ::testing::Test {
protected:
    // Must stay the first member, because the paths below are built from it while the fixture is
    // constructed.
    test_support::TempDirectory folder_{"wine-environment-test"};
    // Only a path at first; the test of prefix owners creates the directory itself.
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
    // One object answers for all the cases, so an answer must not carry over from the game asked
    // about before.
    auto environments = platform::MakeWineEnvironments(install_, systemWine_.string());
    for (const Case& c : cases) {
        // Lives to the end of the loop's turn, so its environment can still be read when ForGame
        // asks for it.
        test_support::ProcessWithEnvironment game(c.gameEnvironment);
        const platform::WineEnvironment found = environments->ForGame(game.Id());
        EXPECT_EQ(found.Prefix, c.prefix) << c.name;
        EXPECT_EQ(found.Loader, c.loader) << c.name;
    }
}

TEST_F(WineEnvironmentTest, WithoutAGameTheInstallsPrefixAndTheSystemsWine) {
    // An absent id stands for no running game. The id 999'999'999 further down is above the
    // highest process id Linux gives out, so it cannot belong to a process.
    const platform::WineEnvironment found =
        platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(std::nullopt);
    EXPECT_EQ(found.Prefix, install_);
    EXPECT_EQ(found.Loader, systemWine_);
    // A game that is gone leaves the same.
    EXPECT_EQ(
        platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(999'999'999).Prefix,
        install_);
}

// Runs `work` as `user`: in a child process for another user, here for our own.
int RunAs(uid_t user, const std::function<int()>& work) {
    return user == ::geteuid() ? work() : test_support::RunAsUser(user, work);
}

TEST_F(WineEnvironmentTest, AnotherUsersProcessIsNeverTakenForTheGamesEnvironment) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // The other user has to pass through this folder to reach the loaders in it; without this the
    // system's Wine would not be found for that user.
    fs::permissions(folder_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    struct Case {
        const char* name;
        uid_t program;  // the user this program runs as
        uid_t game;     // the user the process taken for the game runs as
        bool gameEnvironmentUsed;
    };
    const Case cases[] = {
        {"root, beside a plain user's process", 0, test_support::kNobody, false},
        {"a plain user, beside root's process", test_support::kNobody, 0, false},
        {"root, its own process", 0, 0, true},
        {"a plain user, its own process", test_support::kNobody, test_support::kNobody, true},
    };
    // The full set of values, so whenever the environment is used, both prefix and loader differ
    // from the fallback ones.
    const std::vector<std::string> gameEnvironment = {
        "WINEPREFIX=/games/prefix", "WINELOADER=" + gameLoader_.string(), "HOME=/home/player"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ProcessWithEnvironment game(gameEnvironment, c.game);
        // Without a started process the fallback would come back anyway, and the cases that expect
        // it would pass without testing anything.
        ASSERT_GT(game.Id(), 0);
        const fs::path prefix = c.gameEnvironmentUsed ? fs::path("/games/prefix") : install_;
        const fs::path loader = c.gameEnvironmentUsed ? gameLoader_ : systemWine_;
        // The work may run in a child process, where a failed expectation would not reach this
        // test, so the outcome comes back as a number. ForGame is called inside, so that it runs
        // as the user of the case.
        const int result = RunAs(c.program, [&] {
            const platform::WineEnvironment found =
                platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(game.Id());
            return found.Prefix == prefix && found.Loader == loader ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

TEST_F(WineEnvironmentTest, WineIsNeverStartedInAnotherUsersPrefix) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(folder_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The prefix must exist here, since its owner is what decides.
    fs::create_directory(install_);
    struct Case {
        const char* name;
        uid_t program;
        uid_t prefixOwner;
        bool refused;
    };
    const Case cases[] = {
        {"root in a plain user's prefix", 0, test_support::kNobody, true},
        {"a plain user in root's prefix", test_support::kNobody, 0, true},
        {"root in its own prefix", 0, 0, false},
        {"a plain user in its own prefix", test_support::kNobody, test_support::kNobody, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The one directory changes hands for each case; the number of the user serves as the
        // group as well.
        ASSERT_EQ(::chown(install_.c_str(), c.prefixOwner, c.prefixOwner), 0);
        // 0 is the expected prefix, 1 another one, 10 a refusal with the exact message and 11 a
        // refusal with a different one, so a failure shows which way it went.
        const int result = RunAs(c.program, [&] {
            try {
                const platform::WineEnvironment found =
                    platform::MakeWineEnvironments(install_, systemWine_.string())
                        ->ForGame(std::nullopt);
                return found.Prefix == install_ ? 0 : 1;
            } catch (const platform::WineMissing& error) {
                const std::string why = "the Wine prefix " + install_.string() +
                                        " belongs to another user (uid " +
                                        std::to_string(c.prefixOwner) +
                                        ") and Wine is not started in another user's prefix";
                return error.what() == why ? 10 : 11;
            }
        });
        EXPECT_EQ(result, c.refused ? 10 : 0);
    }
}

TEST_F(WineEnvironmentTest, WithoutWineItSaysWhatIsMissing) {
    // One loader is given as a bare name and one as a full path; both must end in the same kind of
    // error.
    for (const std::string& missing :
         {std::string("no-such-wine-for-lumo"), (folder_ / "none").string()}) {
        try {
            platform::MakeWineEnvironments(install_, missing)->ForGame(std::nullopt);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "a loader was found for " << missing;
        } catch (const platform::WineMissing& error) {
            // The message has to name the loader that was asked for, so that the user can see what
            // to install or correct.
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

}  // namespace
