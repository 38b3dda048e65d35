/*
 * Checks which Wine prefix and loader are handed on for a running game or for none, and when a
 * prefix is refused because another user owns it or could change what leads to it. The cases start
 * a real process with a chosen environment, ask about its id, and compare the prefix and loader
 * found, or the text of the WineMissing error. Where users matter, the test acts as root to lay
 * out folders with set owners and modes, then asks the question as the user concerned, whose
 * result comes back as a small number. Those tests skip themselves without root.
 */
#include "platform/wine/wine_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_accounts.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;

// Returns the path so that a fixture member can be initialised with a file that already exists.
// The mode is 0711: other users may execute the file though they cannot read it, which a loader
// needs in the cases run as a plain user.
fs::path Executable(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
}

class WineEnvironmentTest : public ::testing::Test {
protected:
    // Reachable by every user, writable by none but its owner (root or us).
    WineEnvironmentTest() {
        // Mode 0711 lets a child process of another user pass through to the files inside, but not
        // list or change the folder. With no access for others, the plain user's cases could not
        // reach the prefix or the loaders.
        fs::permissions(folder_.Path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    // Not under the system's folder for temporary files: Wine is not started in a prefix there.
    test_support::TempDirectory folder_{"wine-environment-test", test_support::PrefixTestFolder()};
    // Only a path: the folder is not made here, so most tests use it as a prefix that does not
    // exist yet. Members are initialised in the order they are declared, so folder_ has to stay
    // above the three that build on it.
    const fs::path install_ = folder_ / "install-prefix";
    const fs::path systemWine_ = Executable(folder_ / "wine");
    const fs::path gameLoader_ = Executable(folder_ / "game-wine64");
};

// Prefix and loader are chosen separately: a game can supply a usable prefix while its loader
// falls back to the system's Wine.
TEST_F(WineEnvironmentTest, TheRunningGamesPrefixAndLoaderComeFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> gameEnvironment;
        fs::path prefix;
        fs::path loader;
    };
    // WINEPREFIX wins over HOME in the first case; HOME alone gives its .wine folder, so
    // /home/player becomes /home/player/.wine. A WINELOADER that names no file costs only the
    // loader, not the prefix beside it. A relative WINEPREFIX is passed over, and with no HOME to
    // turn to the install's prefix is left.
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
    // One object answers all the cases in turn, so an answer wrongly kept from one game would show
    // up in the next.
    auto environments = platform::MakeWineEnvironments(install_, systemWine_.string());
    for (const Case& c : cases) {
        // Has to outlive the question below, since the environment is looked up by the id of a
        // living process.
        test_support::ProcessWithEnvironment game(c.gameEnvironment);
        const platform::WineEnvironment found = environments->ForGame(game.Id());
        EXPECT_EQ(found.Prefix, c.prefix) << c.name;
        EXPECT_EQ(found.Loader, c.loader) << c.name;
    }
}

// Two ways to have no game: no id at all, and an id that no process has. The number used for the
// second lies far above the largest process id Linux gives out, so it cannot meet a real process
// by chance.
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

// Runs `work` as `user`: in a child process for another user, here for our own.
int RunAs(uid_t user, const std::function<int()>& work) {
    // The result is a plain number because a failed EXPECT in a child process would not reach this
    // process's test results. Work passed here therefore compares by itself and returns a code,
    // which the caller checks.
    return user == ::geteuid() ? work() : test_support::RunAsUser(user, work);
}

// Linux lets root read the environment of any process, so in the first case nothing but the code's
// own check of the owner keeps the values out. The two cases with equal users show that the check
// does not turn away a program's own game.
TEST_F(WineEnvironmentTest, AnotherUsersProcessIsNeverTakenForTheGamesEnvironment) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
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
    // HOME is set as well, so that dropping only the two Wine variables of another user's process
    // would still fail the test: the prefix would be /home/player/.wine instead of the install's.
    const std::vector<std::string> gameEnvironment = {
        "WINEPREFIX=/games/prefix", "WINELOADER=" + gameLoader_.string(), "HOME=/home/player"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ProcessWithEnvironment game(gameEnvironment, c.game);
        // Without a started process the refusing cases would pass for the wrong reason, as an
        // unknown game also leaves the install's prefix and the system's Wine.
        ASSERT_GT(game.Id(), 0);
        const fs::path prefix = c.gameEnvironmentUsed ? fs::path("/games/prefix") : install_;
        const fs::path loader = c.gameEnvironmentUsed ? gameLoader_ : systemWine_;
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
    // The owner can only be set on a folder that exists, so this test makes the prefix that others
    // leave unmade.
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
        // The same folder changes hands for each case, and it must do so before the question is
        // asked. The user's number serves as the group's too.
        ASSERT_EQ(::chown(install_.c_str(), c.prefixOwner, c.prefixOwner), 0);
        // The codes tell the outcomes apart: 0 for the expected prefix, 1 for a different one, 10
        // for a refusal in exactly the expected words, 11 for a refusal in others. A 1 or 11 fails
        // every case, whether it expects a refusal or not.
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

// The prefix the environments hand on for the install's prefix and the game, or why they refused.
std::string FoundPrefix(const fs::path& installPrefix, const fs::path& systemWine,
                        std::optional<platform::ProcessId> game = std::nullopt) {
    // Path and refusal both come back as text, so a table needs a single expected value per case
    // and a wrong refusal is printed in full when it does not match.
    try {
        return platform::MakeWineEnvironments(installPrefix, systemWine.string())
            ->ForGame(game)
            .Prefix.string();
    } catch (const platform::WineMissing& error) {
        return error.what();
    }
}

// 0 when `found` is `expected`; otherwise 1, saying what was found (from a child process, whose
// result is all the test sees).
int Matches(const std::string& found, const std::string& expected) {
    if (found == expected) return 0;
    std::fprintf(stderr, "found: %s\n", found.c_str());
    return 1;
}

// How a refused prefix is told.
std::string AnotherUsers(const fs::path& prefix, uid_t owner) {
    return "the Wine prefix " + prefix.string() + " belongs to another user (uid " +
           std::to_string(owner) + ") and Wine is not started in another user's prefix";
}
// The prefix appears as it was asked for, while the folder is the one at fault after links are
// followed: for root-private/to-open, which points to open/prefix, the folder named is open.
std::string OthersMayWrite(const fs::path& prefix, const fs::path& folder) {
    return "the Wine prefix " + prefix.string() + " has on its path the folder " + folder.string() +
           ", which other users may write, and Wine is not started in a prefix that other users "
           "can change";
}

// Every step to the prefix counts, links included: each has to belong to root or to the user
// running the program, and no other user may be able to replace it.
TEST_F(WineEnvironmentTest, APrefixIsUsedOnlyWhenNoOtherUserCanChangeWhatLeadsToIt) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t nobody = test_support::kNobody;
    const fs::path base = folder_.Path();
    // Parents have to be laid out before what they hold, or they would be made here with default
    // owner and mode. The mode is set in a separate step because the file-creation mask would take
    // bits from it at creation, turning 0777 into 0755 under the common mask 022. An ASSERT here
    // leaves only the lambda, not the test.
    auto folder = [&](const fs::path& name, uid_t owner, unsigned mode) {
        fs::create_directories(base / name);
        ASSERT_EQ(::chown((base / name).c_str(), owner, owner), 0);
        fs::permissions(base / name, static_cast<fs::perms>(mode));
    };
    // A relative target is followed from the link's own folder, so "../root-prefix" inside
    // root-private leads to the root-prefix beside it. lchown changes the owner of the link
    // itself; chown would follow it and give away the target instead.
    auto link = [&](const fs::path& name, const fs::path& target, uid_t owner) {
        fs::create_symlink(target, base / name);
        ASSERT_EQ(::lchown((base / name).c_str(), owner, owner), 0);
    };
    folder("root-prefix", 0, 0755);
    folder("root-private", 0, 0700);
    link("root-private/link", "../root-prefix", 0);
    link("root-private/their-link", "../root-prefix", nobody);
    link("root-private/to-open", "../open/prefix", 0);
    folder("open", 0, 0777);
    folder("open/prefix", 0, 0755);
    folder("group-open", 0, 0775);
    folder("group-open/prefix", 0, 0755);
    // Its group is nobody's, which is not root's private group.
    ASSERT_EQ(::chown((base / "group-open").c_str(), 0, nobody), 0);
    // This home is wrong twice over for root: the link belongs to another user, and it leads to a
    // folder everybody may write. The expected refusal names the owner of the link.
    folder("their-home", nobody, 0755);
    link("their-home/.wine", base / "open", nobody);
    folder("player-home", nobody, 0755);
    folder("player-home/games", nobody, 0755);
    folder("player-home/games/prefix", nobody, 0755);
    folder("player-home/private", nobody, 0700);
    link("player-home/.wine", "games/prefix", nobody);
    // Like /tmp: everybody may make entries, nobody may rename or remove another's.
    folder("sticky", 0, 01777);
    folder("sticky/root-prefix", 0, 0755);
    folder("sticky/their-prefix", nobody, 0755);
    link("sticky/root-link", "root-prefix", 0);

    struct Case {
        const char* name;
        uid_t program;
        fs::path prefix;    // from the base
        std::string found;  // the prefix handed on, or why it was refused
    };
    // Gives the path expected back, which is the folder a link ends at and not the link:
    // root-private/link is handed on as root-prefix.
    auto from = [&](const fs::path& name) { return (base / name).string(); };
    // A prefix not made yet is judged by the folder that would hold it, so their-home/new-prefix
    // is refused as nobody's although it has no owner. The sticky folder divides the cases: an
    // existing entry of root's is accepted, as others cannot rename or remove it, but
    // sticky/new-prefix is refused because anybody could make it first. The sticky folder as the
    // prefix itself is refused too, since anybody may add files to it.
    const Case cases[] = {
        {"another user's link in root's folder", 0, "root-private/their-link",
         AnotherUsers(base / "root-private/their-link", nobody)},
        {"another user's link in their home to a folder everybody may write", 0, "their-home/.wine",
         AnotherUsers(base / "their-home/.wine", nobody)},
        {"a prefix not made yet in another user's folder", 0, "their-home/new-prefix",
         AnotherUsers(base / "their-home/new-prefix", nobody)},
        {"a folder everybody may write on the way", 0, "open/prefix",
         OthersMayWrite(base / "open/prefix", base / "open")},
        {"a folder its group may write on the way", 0, "group-open/prefix",
         OthersMayWrite(base / "group-open/prefix", base / "group-open")},
        {"a prefix everybody may write", 0, "open", OthersMayWrite(base / "open", base / "open")},
        {"a prefix not made yet in a folder everybody may write", 0, "open/new-prefix",
         OthersMayWrite(base / "open/new-prefix", base / "open")},
        {"root's link through a folder everybody may write", 0, "root-private/to-open",
         OthersMayWrite(base / "root-private/to-open", base / "open")},
        {"root's own prefix", 0, "root-prefix", from("root-prefix")},
        {"root's own link to it", 0, "root-private/link", from("root-prefix")},
        {"root's prefix not made yet", 0, "root-private/new-prefix",
         from("root-private/new-prefix")},
        {"a plain user's own link to their prefix", nobody, "player-home/.wine",
         from("player-home/games/prefix")},
        {"a plain user's prefix not made yet", nobody, "player-home/private/new-prefix",
         from("player-home/private/new-prefix")},
        {"root's prefix in a sticky folder", 0, "sticky/root-prefix", from("sticky/root-prefix")},
        {"root's link in a sticky folder", 0, "sticky/root-link", from("sticky/root-prefix")},
        {"a plain user's prefix in a sticky folder", nobody, "sticky/their-prefix",
         from("sticky/their-prefix")},
        {"another user's prefix in a sticky folder", 0, "sticky/their-prefix",
         AnotherUsers(base / "sticky/their-prefix", nobody)},
        {"a prefix not made yet in a sticky folder", 0, "sticky/new-prefix",
         OthersMayWrite(base / "sticky/new-prefix", base / "sticky")},
        {"a sticky prefix everybody may write", 0, "sticky",
         OthersMayWrite(base / "sticky", base / "sticky")},
    };
    // Whichever prefix is chosen is judged alike: the install's, and the running game's own.
    const fs::path install = base / "install-prefix";
    for (const Case& c : cases) {
        for (const bool fromTheGame : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromTheGame ? ", the game's prefix" : ""));
            const fs::path prefix = base / c.prefix;
            // Runs as the same user as the program; otherwise its environment would be ignored and
            // the prefix under test never judged. In the second round the install's prefix is a
            // different path, so falling back to it would not match the expected text.
            test_support::ProcessWithEnvironment game({"WINEPREFIX=" + prefix.string()}, c.program);
            const int result = RunAs(c.program, [&] {
                return Matches(FoundPrefix(fromTheGame ? install : prefix, systemWine_,
                                           fromTheGame ? std::optional(game.Id()) : std::nullopt),
                               c.found);
            });
            EXPECT_EQ(result, 0);
        }
    }
}

// A player of a system that gives each user a group of their own and the file-creation mask 002:
// every folder they make is writable by their group, which holds nobody else.
TEST_F(WineEnvironmentTest, FoldersThatOnlyThePlayersPrivateGroupMayWriteAreTheirsAlone) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "accounts of the test's own need root";
    // Numbers of the test's own, with two more accounts at twin + 1 and twin + 2. The player's
    // user and group share the number 64100, while twin is 64105 with the group 64104.
    constexpr uid_t player = 64100, other = 64102, twin = 64105;
    constexpr gid_t privateGroup = 64100, sharedGroup = 64101, otherGroup = 64102,
                    twinsGroup = 64104, unlistedGroup = 64199;
    test_support::TestAccounts accounts;
    accounts.AddUser("lumo-player", player, privateGroup);
    accounts.AddGroup("lumo-player", privateGroup);
    accounts.AddUser("lumo-other", other, otherGroup);
    accounts.AddGroup("lumo-other", otherGroup);
    // Here the other member stands in the group's own list, unlike the twins' group below, where
    // only the accounts' primary groups show that two users share it.
    accounts.AddGroup("lumo-shared", sharedGroup, {"lumo-player", "lumo-other"});
    // Another account whose primary group it is: a member the group's own entry does not list.
    accounts.AddUser("lumo-twin", twin, twinsGroup);
    // Shares the primary group 64104 with lumo-twin. Looking only at the group's member list,
    // which is empty, would take the group for private.
    accounts.AddUser("lumo-sibling", twin + 1, twinsGroup);
    accounts.AddGroup("lumo-twins", twinsGroup);
    // An account whose primary group the group database does not know.
    accounts.AddUser("lumo-unlisted", twin + 2, unlistedGroup);

    const fs::path base = folder_.Path();
    // Takes the group apart from the owner, as the group is what these cases turn on; all the
    // folders have the mode 0775, so group and owner alone make the difference.
    auto folder = [&](const fs::path& name, uid_t owner, gid_t group, unsigned mode) {
        fs::create_directories(base / name);
        ASSERT_EQ(::chown((base / name).c_str(), owner, group), 0);
        fs::permissions(base / name, static_cast<fs::perms>(mode));
    };
    folder("player", player, privateGroup, 0775);
    folder("player/.wine", player, privateGroup, 0775);
    folder("player-in-shared", player, sharedGroup, 0775);
    folder("player-in-shared/prefix", player, sharedGroup, 0775);
    // The group is the player's private one, but the folder is root's. The case expects a refusal,
    // so a private group excuses only folders that belong to its own user.
    folder("roots-games", 0, privateGroup, 0775);
    folder("roots-games/prefix", player, privateGroup, 0775);
    folder("twin", twin, twinsGroup, 0775);
    folder("twin/.wine", twin, twinsGroup, 0775);
    folder("unlisted", twin + 2, unlistedGroup, 0775);
    folder("unlisted/.wine", twin + 2, unlistedGroup, 0775);

    struct Case {
        const char* name;
        uid_t program;
        gid_t group;
        fs::path prefix;    // from the base
        std::string found;  // the prefix handed on, or why it was refused
    };
    auto from = [&](const fs::path& name) { return (base / name).string(); };
    // In the refused cases the outer folder is named, although the prefix inside has the same
    // group and mode: for twin/.wine the text names twin. A group missing from the database counts
    // as shared, since nothing can show that its user is alone in it.
    const Case cases[] = {
        {"the player's prefix and home, writable by their private group", player, privateGroup,
         "player/.wine", from("player/.wine")},
        {"a prefix not made yet in their home", player, privateGroup, "player/new-prefix",
         from("player/new-prefix")},
        {"folders writable by a group with another member", player, privateGroup,
         "player-in-shared/prefix",
         OthersMayWrite(base / "player-in-shared/prefix", base / "player-in-shared")},
        {"root's folder writable by the player's group", player, privateGroup, "roots-games/prefix",
         OthersMayWrite(base / "roots-games/prefix", base / "roots-games")},
        {"a group that is another account's primary group too", twin, twinsGroup, "twin/.wine",
         OthersMayWrite(base / "twin/.wine", base / "twin")},
        {"a group the group database does not know", twin + 2, unlistedGroup, "unlisted/.wine",
         OthersMayWrite(base / "unlisted/.wine", base / "unlisted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The primary group is passed along with the user, which the plain RunAs above has no
        // place for.
        const int result = accounts.RunAs(c.program, c.group, [&] {
            return Matches(FoundPrefix(base / c.prefix, systemWine_), c.found);
        });
        EXPECT_EQ(result, 0);
    }
}

// Asks with a bare command name and with a full path to a file that was never made; both have to
// end in WineMissing.
TEST_F(WineEnvironmentTest, WithoutWineItSaysWhatIsMissing) {
    for (const std::string& missing :
         {std::string("no-such-wine-for-lumo"), (folder_ / "none").string()}) {
        try {
            // Both calls stand inside the try, so it does not matter which of them finds the
            // loader missing. Reaching the next line means that nothing was thrown, which is a
            // failure.
            platform::MakeWineEnvironments(install_, missing)->ForGame(std::nullopt);
            ADD_FAILURE() << "a loader was found for " << missing;
        } catch (const platform::WineMissing& error) {
            // Only the missing name has to appear in the message; the rest of its wording is left
            // open.
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

}  // namespace
