/*
 * Drives the code that opens a folder by walking down its path and then reads, appends, replaces,
 * copies, lists and classifies the entries in it by bare name. The tests build real files, links,
 * owners and modes in a temporary directory, run the steps, and check the disk afterwards by
 * direct paths. Whether a link is followed depends on who owns it and on who may write the folder
 * that holds it, so the tests on that plant links under another uid and skip themselves when not
 * run as root.
 */
#include "platform/files/walked_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_accounts.h"

namespace {

namespace fs = std::filesystem;
// A limit past every file these tests copy.
constexpr std::size_t kAnySize = std::size_t{1} << 20;
using platform::EntryKind;
using platform::NewFilePermissions;
using platform::WalkedFolder;
using test_support::FileNamesIn;
using test_support::kNobody;
using test_support::ReadFileText;
using test_support::WriteFileText;
using Names = std::vector<std::string>;

// Makes a link at `link` to `to`, owned by `owner` (as if `owner` had made it; root may hand it
// over where `owner` could not write).
void MakeLink(uid_t owner, const fs::path& to, const fs::path& link) {
    // The target comes first and is stored as written, so a relative `to` is resolved from the
    // folder that holds the link, not from the working directory.
    fs::create_symlink(to, link);
    // lchown changes the link itself; chown would follow it and hand the target to `owner`. The
    // uid doubles as the gid. A failed ASSERT in a helper returns from the helper alone, and the
    // calling test runs on.
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

// create_directories is subject to the umask, so the mode is set in a second step. That step
// reaches the last folder alone: parents made on the way keep their umask modes and need a call of
// their own where the mode matters.
void MakeFolder(const fs::path& folder, unsigned mode) {
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(mode));
}

// gtest builds a new fixture object for each test, so no test sees the files or modes another one
// left.
class WalkedFolderTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"lumo-walked"};
};

TEST_F(WalkedFolderTest, ReadsOnlyRegularFilesUpToTheirLimitAndAtOnce) {
    WriteFileText(folder_ / "small", "12345678");
    // A plain blocking open of a fifo for reading waits for a writer, so a reader without a guard
    // against that would hang here rather than fail.
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);  // nobody ever writes it
    fs::create_directory(folder_ / "folder");
    WriteFileText(folder_ / "sparse", "");
    // The hole takes no disk blocks but counts in the size, so a reader that loaded the contents
    // before checking its limit would have to take in 2 GiB.
    fs::resize_file(folder_ / "sparse", std::uintmax_t{2} << 30);  // a 2 GiB hole
    const WalkedFolder folder = WalkedFolder::Open(folder_.Path());

    // Eight bytes under a limit of 8 pass, and the same file under the limit of 7 below is
    // refused: the limit is inclusive.
    EXPECT_EQ(folder.ReadFile("small", 8), "12345678");
    struct Case {
        const char* name;
        std::string message;
    };
    const auto path = [&](const char* name) { return (folder_ / name).string(); };
    // The fifo and the folder must be refused for their kind, whatever their size, and a missing
    // name has a message of its own. Messages carry the full path although ReadFile is given the
    // bare name.
    const Case refused[] = {
        {"small", "The file '" + path("small") + "' is larger than 7 bytes."},
        {"fifo", "The file '" + path("fifo") + "' is not a regular file."},
        {"folder", "The file '" + path("folder") + "' is not a regular file."},
        {"sparse", "The file '" + path("sparse") + "' is larger than 7 bytes."},
        {"missing", "Could not find file '" + path("missing") + "'."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            folder.ReadFile(c.name, 7);
            // Reached when ReadFile returns instead of throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const platform::FileReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A folder missing in the middle of the path and a regular file standing where the folder
    // should be are reported as the same error.
    EXPECT_THROW(WalkedFolder::Open(folder_ / "missing" / "below"), platform::PathNotFoundError);
    EXPECT_THROW(WalkedFolder::Open(folder_ / "small"), platform::PathNotFoundError);
}

TEST_F(WalkedFolderTest, AppendsToAFileOfTheUsersOwnAndNeverThroughALink) {
    const WalkedFolder folder = WalkedFolder::Open(folder_.Path());
    // The first call finds no log.txt and creates it, the second adds to its end. The mode checked
    // below, 0600, lets the owner alone read and write it.
    folder.AppendToFile("log.txt", "one\r\n");
    folder.AppendToFile("log.txt", "two\r\n");
    EXPECT_EQ(ReadFileText(folder_ / "log.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(test_support::FileMode(folder_ / "log.txt"), 0600u);

    WriteFileText(folder_ / "victim", "precious");
    // This link belongs to the account that runs the test, which is enough for a link on the way
    // down to be followed. As the last name of an append it is refused all the same.
    fs::create_symlink(folder_ / "victim", folder_ / "planted.txt");
    EXPECT_THROW(folder.AppendToFile("planted.txt", "entry"), platform::FileAccessDeniedError);
    EXPECT_EQ(ReadFileText(folder_ / "victim"), "precious");
}

// A game folder that every user may write (as a shared games folder may be), and folders of the
// player's own that only they may enter: another user's links put in place of the game's folders
// lead nowhere, the player's own links lead where they point.
TEST_F(WalkedFolderTest, LinksOfAnotherUserOnTheWayDownAreRefused) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // Others may enter the top folder but not write it, so each case is decided by the folders and
    // links made below it.
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));
    const fs::path home = folder_ / "home";  // the player's own, closed to others
    const fs::path game = folder_ / "game";
    const fs::path ours = folder_ / "ours";  // a folder only the player may write
    // Both trees hold these same relative paths, so a step led through a link finds a file of the
    // right name there. The differing contents tell which tree was reached.
    const Names victims = {"bin/models/hud.txd", "MTA/config/coreconfig.xml"};

    struct Link {
        fs::path at;
        fs::path to;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        uid_t linkOwner;
        fs::path install;             // the install folder as the steps name it
        std::optional<fs::path> hud;  // where the HUD lands when the links are followed
    };
    // Ownership decides the first three cases: the links of kNobody in folders open to all are
    // refused, the link of uid 0, which runs the test, is followed. In the fourth the link is
    // again kNobody's, but it lies in `ours`, where kNobody could not have put it, so it is
    // followed.
    const Case cases[] = {
        {"another user's links in place of bin/models and MTA/config",
         {{game / "bin/models", home / "bin/models"}, {game / "MTA/config", home / "MTA/config"}},
         kNobody,
         game,
         std::nullopt},
        {"another user's links in place of bin and MTA",
         {{game / "bin", home / "bin"}, {game / "MTA", home / "MTA"}},
         kNobody,
         game,
         std::nullopt},
        {"the player's own link in place of bin/models",
         {{game / "bin/models", home / "bin/models"}},
         0,
         game,
         home / "bin/models/hud.txd"},
        {"another user's link in a folder only the player may write",
         {{ours / "game", game}},
         kNobody,
         ours / "game",
         game / "bin/models/hud.txd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Links of the case before must go first. A leftover game/bin pointing at home/bin would
        // make MakeFolder and WriteFileText for the game tree land in home.
        for (const fs::path& folder : {home, game, ours}) fs::remove_all(folder);
        for (const std::string& victim : victims) {
            MakeFolder(home / fs::path(victim).parent_path(), 0700);
            MakeFolder(game / fs::path(victim).parent_path(), 0777);
            WriteFileText(home / victim, "precious");
            WriteFileText(game / victim, "game's own");
        }
        // MakeFolder set the mode of the deepest folders alone; these loops give the ones above
        // them the same closed or open mode.
        for (const fs::path& folder : {home, home / "bin", home / "MTA"}) {
            fs::permissions(folder, static_cast<fs::perms>(0700));
        }
        // Mode 0777 without the sticky bit lets any user rename or replace entries, which is what
        // makes the owner of a link matter here.
        for (const fs::path& folder : {game, game / "bin", game / "MTA"}) {
            fs::permissions(folder, static_cast<fs::perms>(0777));
        }
        MakeFolder(ours, 0755);
        for (const Link& link : c.links) {
            // create_symlink fails on a name that exists, so the real folder makes way first. In
            // the last case nothing is there yet, and remove_all accepts that.
            fs::remove_all(link.at);
            MakeLink(c.linkOwner, link.to, link.at);
        }
        // Both paths are named through the install folder. In the last case `hud` is
        // ours/game/bin/models/hud.txd, while the bytes must land in game/bin/models/hud.txd.
        const fs::path hud = c.install / "bin/models/hud.txd";
        const fs::path config = c.install / "MTA/config";

        if (c.hud) {
            platform::ReplaceFile(hud, "downloaded", NewFilePermissions::Default);
            EXPECT_EQ(ReadFileText(*c.hud), "downloaded");
            // There is no check on the result: an exception from opening the folder or copying
            // would fail the test by itself.
            WalkedFolder::Open(config).CopyFileWithoutReplacing("coreconfig.xml", "backup.xml",
                                                                kAnySize);
            continue;
        }
        EXPECT_THROW(platform::ReplaceFile(hud, "downloaded", NewFilePermissions::Default),
                     platform::FileAccessDeniedError);
        // The steps form one chain, and whichever throws first ends it. The expected message names
        // the configuration folder, not a file in it.
        try {
            const WalkedFolder walked = WalkedFolder::Open(config);
            walked.CopyFileWithoutReplacing("coreconfig.xml", "coreconfig-backup.xml", kAnySize);
            walked.ReplaceFile("coreconfig.xml", "edited", NewFilePermissions::Default);
            ADD_FAILURE() << "the configuration folder was reached";
        } catch (const platform::FileAccessDeniedError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Access to the path '" + config.string() + "' is denied.");
        }
        EXPECT_THROW(
            platform::MoveFileWithoutReplacing(config / "coreconfig.xml", config / "moved"),
            platform::FileAccessDeniedError);
        // Unchanged contents are not enough: a backup, a moved file or a leftover temporary file
        // would show up as a second name beside the victim.
        for (const std::string& victim : victims) {
            EXPECT_EQ(ReadFileText(home / victim), "precious") << victim;
            EXPECT_EQ(FileNamesIn((home / victim).parent_path()),
                      Names{fs::path(victim).filename().string()});
        }
    }
}

// A player whose folders their private group may write (umask 002): a link in such a folder can
// only have been put there by the player or root, and is followed; in a folder whose group holds
// another account it may have been planted, and is not.
TEST_F(WalkedFolderTest, ALinkInAFolderOnlyThePlayersPrivateGroupMayWriteIsFollowed) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "accounts of the test's own need root";
    // The private group has the player's own number, while the shared group's number belongs to
    // neither account.
    constexpr uid_t player = 64100, other = 64102;
    constexpr gid_t privateGroup = 64100, sharedGroup = 64101;
    test_support::TestAccounts accounts;
    // The private group lists no members, since the player belongs to it through the account's
    // primary group. The shared group lists both accounts, and that second member is what changes
    // the outcome.
    accounts.AddUser("lumo-player", player, privateGroup);
    accounts.AddGroup("lumo-player", privateGroup);
    accounts.AddUser("lumo-other", other, other);
    accounts.AddGroup("lumo-shared", sharedGroup, {"lumo-player", "lumo-other"});
    // The steps run as the player, who has to be able to pass through the top folder to reach
    // home.
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));

    struct Case {
        const char* name;
        gid_t folderGroup;
        bool followed;
    };
    const Case cases[] = {
        {"the player's private group", privateGroup, true},
        {"a group with another member", sharedGroup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = folder_ / "home";
        fs::remove_all(home);
        MakeFolder(home / "games/config", 0775);
        // create_directories made all three folders as root's, so each level is handed to the
        // player and the group under test. Group write access at each level is what brings the
        // group's membership into play.
        for (const fs::path& folder : {home, home / "games", home / "games/config"}) {
            ASSERT_EQ(::chown(folder.c_str(), player, c.folderGroup), 0);
            fs::permissions(folder, static_cast<fs::perms>(0775));
        }
        // The relative target makes home/game-link lead to home/games. The owner is neither the
        // player nor root, so ownership gives no reason to follow it, and the group of the folder
        // decides.
        MakeLink(other, "games", home / "game-link");
        // The outcome comes back as a number: 0 when the file was written, 1 when access was
        // denied.
        const int result = accounts.RunAs(player, privateGroup, [&] {
            try {
                WalkedFolder::Open(home / "game-link/config")
                    .ReplaceFile("coreconfig.xml", "edited", NewFilePermissions::Default);
                return 0;
            } catch (const platform::FileAccessDeniedError&) {
                return 1;
            }
        });
        EXPECT_EQ(result, c.followed ? 0 : 1);
        // Looks at the real folder, not through the link, so the reported outcome is checked
        // against the disk.
        EXPECT_EQ(fs::exists(home / "games/config/coreconfig.xml"), c.followed);
    }
}

// What the walk judged is what the steps use: another user who swaps a folder of theirs and a
// link to a folder of the player's back and forth, while the player replaces a file below it
// again and again, never gets a file into the player's folder.
TEST_F(WalkedFolderTest, AFolderSwappedForALinkDuringRepeatedStepsIsNeverFollowed) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));
    // Root runs the steps and may enter the vault, so its mode would not stop a followed link: a
    // file would really appear there.
    const fs::path vault = folder_ / "vault";  // root's only
    MakeFolder(vault, 0700);
    const fs::path mta = folder_ / "game" / "MTA";
    // The swapper needs write access to MTA to create and rename entries. The folder `game` above
    // it was made with a umask mode and is opened separately.
    MakeFolder(mta, 0777);
    fs::permissions(folder_ / "game", static_cast<fs::perms>(0777));

    const pid_t swapper = test_support::StartAsUser(kNobody, [&] {
        const std::string config = (mta / "config").string();
        const std::string other = (mta / "other").string();
        // The umask may cut the mode given to mkdir, hence the chmod after it.
        if (::mkdir(config.c_str(), 0777) != 0) return 3;
        ::chmod(config.c_str(), 0777);
        // Making a link needs no access to its target, so kNobody can point at a vault it may not
        // enter.
        if (::symlink(vault.c_str(), other.c_str()) != 0) return 4;
        // RENAME_EXCHANGE swaps the two names in one atomic step, so `config` exists at every
        // moment, as either the folder or the link. Two plain renames would leave gaps in which it
        // is missing. The loop has no end of its own; SIGKILL stops it.
        for (;;) {
            ::renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }
    });
    // The swapping has begun once both names are there.
    for (int i = 0; i < 2000 && !fs::exists(fs::symlink_status(mta / "other")); ++i) ::usleep(1000);

    int written = 0;
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        try {
            // Each round tries both forms: a replace by full path, which walks by itself, and then
            // steps on a folder opened once, where a swap can fall between the opening and the
            // use.
            platform::ReplaceFile(mta / "config" / "coreconfig.xml", "root's bytes",
                                  NewFilePermissions::Default);
            const WalkedFolder config = WalkedFolder::Open(mta / "config");
            // The copy does not replace, so the backup of an earlier round has to go first.
            config.RemoveFile("coreconfig-backup.xml");
            config.CopyFileWithoutReplacing("coreconfig.xml", "coreconfig-backup.xml", kAnySize);
            ++written;
        } catch (const platform::FileError&) {
            ++refused;
        }
    }
    ::kill(swapper, SIGKILL);
    // Reaps the killed child, so that no swap is under way when the vault is listed.
    test_support::WaitForChild(swapper);

    EXPECT_EQ(FileNamesIn(vault), Names{});
    // Without a single refusal the swaps may have missed every walk, and the empty vault would
    // prove nothing. The number of successful rounds depends on timing, so it is recorded but not
    // checked.
    EXPECT_GT(refused, 0) << "the link was never met";
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

TEST_F(WalkedFolderTest, NamesListEverythingInTheFolder) {
    WriteFileText(folder_ / "file", "x");
    WriteFileText(folder_ / ".hidden", "x");
    fs::create_directory(folder_ / "folder");
    // The target does not exist, so a listing that looked through links could lose this name.
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");

    std::vector<std::string> names = WalkedFolder::Open(folder_.Path()).Names();
    // Folder entries come in no fixed order, and the vectors are compared element by element.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, test_support::FileNamesIn(folder_.Path()));
    // An empty result also shows that the entries "." and ".." are left out.
    EXPECT_TRUE(WalkedFolder::Open(folder_ / "folder").Names().empty());
}

TEST_F(WalkedFolderTest, KindsBehindLinksAreToldAsTheLinksAreFollowed) {
    WriteFileText(folder_ / "file", "x");
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(folder_ / "file", folder_ / "to-file");
    fs::create_symlink("folder", folder_ / "to-folder");
    // A chain of two links: to-link leads to to-file, which leads to file. Following must go on to
    // the end, so the kind expected is RegularFile, not Link.
    fs::create_symlink("to-file", folder_ / "to-link");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    struct Case {
        const char* name;
        EntryKind kind;
        EntryKind followed;
    };
    const WalkedFolder walked = WalkedFolder::Open(folder_.Path());
    // KindOf tells what the name itself is, KindFollowingLinks what stands at the end. They differ
    // for links alone: "dangling" is a Link by the first and Missing by the second, while
    // "missing" is Missing by both.
    for (const Case& c : {Case{"file", EntryKind::RegularFile, EntryKind::RegularFile},
                          Case{"folder", EntryKind::Folder, EntryKind::Folder},
                          Case{"to-file", EntryKind::Link, EntryKind::RegularFile},
                          Case{"to-folder", EntryKind::Link, EntryKind::Folder},
                          Case{"to-link", EntryKind::Link, EntryKind::RegularFile},
                          Case{"dangling", EntryKind::Link, EntryKind::Missing},
                          Case{"missing", EntryKind::Missing, EntryKind::Missing}}) {
        EXPECT_EQ(walked.KindOf(c.name), c.kind) << c.name;
        EXPECT_EQ(walked.KindFollowingLinks(c.name), c.followed) << c.name;
    }
}

TEST_F(WalkedFolderTest, ALinkThatMayNotBeFollowedIsToldAsALink) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(folder_.Path(), fs::perms::all);  // everybody may plant a link here
    WriteFileText(folder_ / "file", "x");
    const fs::path link = folder_ / "planted";
    ASSERT_EQ(test_support::RunAsUser(test_support::kNobody,
                                      [&] { return ::symlink("file", link.c_str()); }),
              0);

    // The target is a regular file in the same folder, yet the answer is neither RegularFile nor
    // an exception: a refused link is reported as the link it is.
    EXPECT_EQ(WalkedFolder::Open(folder_.Path()).KindFollowingLinks("planted"), EntryKind::Link);
}

TEST_F(WalkedFolderTest, AnOpenFileTellsItsSizeAndReadsFromWhereItIsMovedTo) {
    WriteFileText(folder_ / "file", "abcdef");
    // The WalkedFolder is a temporary that is gone after this statement, so the open file has to
    // work without it.
    platform::ReadableFile file = WalkedFolder::Open(folder_.Path()).OpenForReading("file");
    EXPECT_EQ(file.Size(), 6u);

    char bytes[8] = {};
    file.Seek(2);
    // Eight bytes are asked for, but from offset 2 of 6 there are four left, and Read returns that
    // count. The string is built from the buffer after Read has filled it.
    EXPECT_EQ(std::string(bytes, file.Read(bytes, sizeof bytes)), "cdef");
    file.Seek(0);
    EXPECT_EQ(std::string(bytes, file.Read(bytes, 3)), "abc");
    // Offset 6 is the end of the file; a read there gives 0 bytes and no error.
    file.Seek(6);
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 0u);
}

TEST_F(WalkedFolderTest, APrivateFolderThatIsNotMadeWhenMissingIsNotFound) {
    const fs::path data = folder_ / "data";
    const fs::path routes = data / "VORLIXAPP/LUMO/data/routes";
    try {
        WalkedFolder::OpenPrivate(data, routes, WalkedFolder::Missing::Refuse);
        ADD_FAILURE() << "a missing folder was opened";
    } catch (const platform::PathNotFoundError& error) {
        // The first missing folder is `data`, but the message names the whole path that was asked
        // for.
        EXPECT_EQ(std::string(error.what()),
                  "Could not find a part of the path '" + routes.string() + "'.");
    }
    // Refuse must leave nothing behind, not even the topmost folder of the path.
    EXPECT_FALSE(fs::exists(data));

    fs::create_directories(routes);
    EXPECT_EQ(WalkedFolder::OpenPrivate(data, routes, WalkedFolder::Missing::Refuse).Path(),
              routes);
}

}  // namespace
