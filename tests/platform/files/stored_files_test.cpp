/*
 * Exercises replacing, copying and moving files on a real file system, checking after most
 * operations the text, the permissions and the names left in the folder. Listing the names is what
 * reveals a temporary file left behind, while a "precious" victim file reveals a write that went
 * through a link. Cases about other users need root and run part of their work through RunAsUser.
 * The remaining cases cover a full disk and a replacement dropped before its commit.
 */
#include "platform/files/stored_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
// A limit past every file these tests copy.
constexpr std::size_t kAnySize = std::size_t{1} << 20;
using platform::NewFilePermissions;
using test_support::FileMode;
using test_support::FileNamesIn;
using test_support::ReadFileText;
using test_support::WriteFileText;
using Names = std::vector<std::string>;

class StoredFilesTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"lumo-stored"};
};

TEST_F(StoredFilesTest, ANewFileGetsTheAskedPermissionsAndNothingIsLeftBesideIt) {
    // Fixed so that the default mode can be foretold: 0666 without the bits of 027 is 0640. The
    // mode 0600 has none of those bits and stays as it is.
    const mode_t saved = ::umask(027);
    struct Case {
        NewFilePermissions permissions;
        unsigned mode;
    };
    for (const Case& c :
         {Case{NewFilePermissions::OwnerOnly, 0600u}, Case{NewFilePermissions::Default, 0640u}}) {
        SCOPED_TRACE(c.mode);
        const fs::path file = folder_ / "file";
        platform::ReplaceFile(file, "new", c.permissions);
        EXPECT_EQ(ReadFileText(file), "new");
        EXPECT_EQ(FileMode(file), c.mode);
        EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"file"});
        // The next case needs a new file again, because replacing an existing one would keep its
        // mode.
        fs::remove(file);
    }
    ::umask(saved);
}

TEST_F(StoredFilesTest, AReplacedFileKeepsItsPermissions) {
    const fs::path file = folder_ / "settings.xml";
    WriteFileText(file, "old");
    fs::permissions(file, static_cast<fs::perms>(0640));

    // OwnerOnly would give a new file 0600, so the 0640 found below can only come from the old
    // file.
    platform::ReplaceFile(file, "new", NewFilePermissions::OwnerOnly);

    EXPECT_EQ(ReadFileText(file), "new");
    EXPECT_EQ(FileMode(file), 0640u);
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"settings.xml"});
}

TEST_F(StoredFilesTest, LinksPlantedAtTheUsualTemporaryNamesAreNeverWrittenThrough) {
    const fs::path victim = folder_ / "victim";
    WriteFileText(victim, "precious");
    const fs::path stored = folder_ / "stored";
    WriteFileText(stored / "settings.xml", "old");
    // Kept in sorted order, because the list is later compared name by name with the folder's
    // contents.
    const Names planted = {"settings.xml.download", "settings.xml.new", "settings.xml.partial",
                           "settings.xml.tmp"};
    for (const std::string& name : planted) fs::create_symlink(victim, stored / name);

    platform::ReplaceFile(stored / "settings.xml", "new", NewFilePermissions::OwnerOnly);

    EXPECT_EQ(ReadFileText(victim), "precious");
    // symlink_status looks at the name itself without following it, so a link put in place of the
    // file would be noticed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stored / "settings.xml")));
    EXPECT_EQ(ReadFileText(stored / "settings.xml"), "new");
    Names expected = planted;
    // The plain name sorts before the same name with an ending, so it goes to the front.
    expected.insert(expected.begin(), "settings.xml");
    EXPECT_EQ(FileNamesIn(stored), expected);
    // The planted links are neither used nor cleared away.
    for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(stored / name)) << name;
}

TEST_F(StoredFilesTest, AFileNameThatIsALinkHasTheFileItLeadsToReplaced) {
    struct Case {
        const char* name;
        // Targets are stored as written, so the relative one is resolved from the folder that
        // holds the link.
        std::vector<std::pair<fs::path, fs::path>> links;  // link, where it leads
        fs::path target;
    };
    const fs::path real = folder_ / "elsewhere" / "real.xml";
    const std::vector<Case> cases = {
        {"relative link", {{folder_ / "data" / "settings.xml", "../elsewhere/real.xml"}}, real},
        {"chain of links",
         {{folder_ / "data" / "settings.xml", folder_ / "data" / "middle.xml"},
          {folder_ / "data" / "middle.xml", real}},
         real},
        {"dangling link",
         {{folder_ / "data" / "settings.xml", folder_ / "elsewhere" / "new.xml"}},
         folder_ / "elsewhere" / "new.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_ / "data");
        fs::remove_all(folder_ / "elsewhere");
        // Written anew for each case, including the dangling one, where it is merely a neighbour
        // of the new file.
        WriteFileText(real, "old");
        fs::permissions(real, static_cast<fs::perms>(0644));
        fs::create_directories(folder_ / "data");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);

        platform::ReplaceFile(folder_ / "data" / "settings.xml", "new",
                              NewFilePermissions::OwnerOnly);

        EXPECT_TRUE(fs::is_symlink(folder_ / "data" / "settings.xml"));
        EXPECT_EQ(ReadFileText(c.target), "new");
        // An existing target keeps its 0644, while the one created through the dangling link gets
        // the 0600 of OwnerOnly.
        EXPECT_EQ(FileMode(c.target), c.target == real ? 0644u : 0600u);
        // The dangling case ends with real.xml and new.xml in the folder, the others with real.xml
        // alone. One name more would be a leftover temporary file.
        EXPECT_EQ(FileNamesIn(c.target.parent_path()).size(), c.target == real ? 1u : 2u);
    }
}

TEST_F(StoredFilesTest, AFileWithoutWritePermissionIsRefusedAndStaysAsItWas) {
    const fs::path file = folder_ / "coreconfig.xml";
    WriteFileText(file, "old");
    // Renaming over a file needs write permission on the folder and not on the file, so the
    // refusal has to come from a check of the file's own mode. The test has no skip for root, so
    // the refusal is expected there too.
    fs::permissions(file, static_cast<fs::perms>(0444));

    try {
        platform::ReplaceFile(file, "new", NewFilePermissions::Default);
        ADD_FAILURE() << "the file was replaced";
    } catch (const platform::FileAccessDeniedError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Access to the path '" + file.string() + "' is denied.");
    }
    // A refusal must leave the text, the mode and the folder's list of names as they were.
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(FileMode(file), 0444u);
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"coreconfig.xml"});
}

TEST_F(StoredFilesTest, AnotherUsersFileIsRefusedEvenInAFolderTheyMayWrite) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // With this mode the system itself would let the other user rename a file over ours, so the
    // refusal has to rest on the file's own permissions.
    fs::permissions(folder_.Path(), fs::perms::all);  // everybody may create and rename here
    const fs::path file = folder_ / "coreconfig.xml";
    WriteFileText(file, "old");
    fs::permissions(file, static_cast<fs::perms>(0644));

    // The result is 0 for the expected refusal, 1 if the file was replaced and 2 for some other
    // exception.
    const int result = test_support::RunAsUser(test_support::kNobody, [&] {
        try {
            platform::ReplaceFile(file, "new", NewFilePermissions::Default);
            return 1;
        } catch (const platform::FileAccessDeniedError&) {
            return 0;
        } catch (...) {
            return 2;
        }
    });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"coreconfig.xml"});
}

// A game folder that other users may write, and files of ours in a folder only we may enter.
TEST_F(StoredFilesTest, LinksOfAnotherUserInAFolderOthersMayWriteAreNotFollowed) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // The other user must be able to pass through this folder to reach game, while home below
    // stays closed to them.
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));
    const fs::path home = folder_ / "home";
    fs::create_directory(home);
    fs::permissions(home, static_cast<fs::perms>(0700));
    const fs::path victim = home / "authorized_keys";
    const fs::path game = folder_ / "game";
    fs::create_directory(game);
    const fs::path ours = folder_ / "ours";  // a folder only we may write
    fs::create_directory(ours);

    // Makes a link at `link` to `to`, as `owner`.
    auto makeLink = [](uid_t owner, const fs::path& to, const fs::path& link) {
        // Our own links are made directly; the others are made as their owner, because a link
        // belongs to the user who creates it.
        if (owner == ::geteuid()) return fs::create_symlink(to, link);
        ASSERT_EQ(
            test_support::RunAsUser(owner, [&] { return ::symlink(to.c_str(), link.c_str()); }), 0);
    };
    struct Case {
        const char* name;
        unsigned gameMode;
        // Zero is root, the user this test runs as.
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"planted in a folder everybody may write", 0777, test_support::kNobody, false},
        {"planted in a shared folder with the sticky bit", 01777, test_support::kNobody, false},
        {"planted in a folder its group may write", 0775, test_support::kNobody, false},
        {"our own link in a folder everybody may write", 0777, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that no link or mode of the previous one remains.
        fs::remove_all(game);
        fs::create_directory(game);
        // The folder's group is the other user's own.
        ASSERT_EQ(::chown(game.c_str(), 0, test_support::kNobody), 0);
        fs::permissions(game, static_cast<fs::perms>(c.gameMode));
        // Restored for each case, so that a changed text points to the case that changed it.
        WriteFileText(victim, "precious");
        fs::permissions(victim, static_cast<fs::perms>(0644));
        makeLink(c.linkOwner, victim, game / "hud.txd");
        makeLink(c.linkOwner, victim, game / "coreconfig.xml");

        // Both links lead to the victim, so the replacement through hud.txd changes what the copy
        // through coreconfig.xml then reads: the backup holds "downloaded" and not "precious".
        if (c.followed) {
            platform::ReplaceFile(game / "hud.txd", "downloaded", NewFilePermissions::Default);
            EXPECT_EQ(ReadFileText(victim), "downloaded");
            platform::CopyFileWithoutReplacing(game / "coreconfig.xml", game / "backup.xml",
                                               kAnySize);
            EXPECT_EQ(ReadFileText(game / "backup.xml"), "downloaded");
            continue;
        }
        for (const fs::path& file : {game / "hud.txd", game / "coreconfig.xml"}) {
            try {
                platform::ReplaceFile(file, "downloaded", NewFilePermissions::Default);
                ADD_FAILURE() << "written through " << file;
            } catch (const platform::FileAccessDeniedError& error) {
                // The message names the path that was asked for, not the file the link leads to.
                EXPECT_EQ(std::string(error.what()),
                          "Access to the path '" + file.string() + "' is denied.");
            }
        }
        // Reading through the link is refused as well, since the copy would carry the text of a
        // file in a closed folder into one that others can reach.
        EXPECT_THROW(platform::CopyFileWithoutReplacing(game / "coreconfig.xml",
                                                        game / "backup.xml", kAnySize),
                     platform::FileAccessDeniedError);
        EXPECT_EQ(ReadFileText(victim), "precious");
        // Only the two links are left, so neither a backup nor a temporary file was made.
        EXPECT_EQ(FileNamesIn(game), (Names{"coreconfig.xml", "hud.txd"}));
        EXPECT_EQ(FileNamesIn(home), Names{"authorized_keys"});
    }

    // Another user's link in a folder only we may write is ours to follow, and so is a chain of
    // links that passes through one: each link of the chain is judged where it lies.
    makeLink(0, victim, ours / "settings.xml");
    // lchown changes the owner of the link itself; chown would follow it and give away the victim.
    ASSERT_EQ(
        ::lchown((ours / "settings.xml").c_str(), test_support::kNobody, test_support::kNobody), 0);
    platform::ReplaceFile(ours / "settings.xml", "kept", NewFilePermissions::OwnerOnly);
    EXPECT_EQ(ReadFileText(victim), "kept");
    // The game folder and its links are still those of the last case, so our own hud.txd is
    // removed before the other user makes theirs.
    fs::permissions(game, static_cast<fs::perms>(0777));
    fs::remove(game / "hud.txd");
    makeLink(test_support::kNobody, victim, game / "hud.txd");
    // The chain runs from ours/hud.txd to game/hud.txd to the victim. The first link is ours in a
    // closed folder, but the second belongs to another user in a folder open to everybody, and
    // that is enough to refuse the whole chain.
    makeLink(0, game / "hud.txd", ours / "hud.txd");
    EXPECT_THROW(platform::ReplaceFile(ours / "hud.txd", "downloaded", NewFilePermissions::Default),
                 platform::FileAccessDeniedError);
    EXPECT_EQ(ReadFileText(victim), "kept");
}

TEST_F(StoredFilesTest, AFullDiskFailsTheWriteAndLeavesTheOldFileAlone) {
    test_support::SmallDisk disk;
    // An empty path means that no small disk could be had here, and Reason says why.
    if (disk.Path().empty()) GTEST_SKIP() << disk.Reason();
    WriteFileText(disk / "features", "old");
    // These 262144 bytes have to exceed the room on the small disk, or the writes below would
    // succeed.
    const std::string big(256 * 1024, 'x');

    EXPECT_THROW(platform::ReplaceFile(disk / "features", big, NewFilePermissions::Default),
                 platform::FileWriteError);
    EXPECT_EQ(ReadFileText(disk / "features"), "old");
    EXPECT_EQ(FileNamesIn(disk.Path()), Names{"features"});

    // Written piece by piece, the same: the write fails and nothing can be put in place.
    platform::FileReplacement replacement(disk / "features", NewFilePermissions::Default);
    EXPECT_THROW(replacement.Write(big), platform::FileWriteError);
    // A failed write spoils the replacement for good, so a commit cannot put a cut-off file in
    // place.
    EXPECT_THROW(replacement.Commit(), platform::FileWriteError);
    // Checked while the replacement object still exists, so the partial file is already gone by
    // now and does not wait for the destructor.
    EXPECT_EQ(FileNamesIn(disk.Path()), Names{"features"});
    EXPECT_EQ(ReadFileText(disk / "features"), "old");
}

TEST_F(StoredFilesTest, AReplacementThatIsNeverCommittedLeavesNothing) {
    WriteFileText(folder_ / "hud.txd", "old");
    {
        platform::FileReplacement replacement(folder_ / "hud.txd", NewFilePermissions::Default);
        replacement.Write("new");
        // The second name is the temporary file, which lies in the same folder as its target until
        // the replacement is committed or dropped.
        EXPECT_EQ(FileNamesIn(folder_.Path()).size(), 2u);
    }
    // Leaving the block without a commit removes the temporary file and keeps the old text.
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"hud.txd"});
    EXPECT_EQ(ReadFileText(folder_ / "hud.txd"), "old");
}

TEST_F(StoredFilesTest, CopiesAndMovesNeverReplaceAnything) {
    const fs::path source = folder_ / "coreconfig.xml";
    WriteFileText(source, "settings");
    fs::permissions(source, static_cast<fs::perms>(0640));
    const fs::path victim = folder_ / "victim";
    WriteFileText(victim, "precious");

    platform::CopyFileWithoutReplacing(source, folder_ / "backup.xml", kAnySize);
    EXPECT_EQ(ReadFileText(folder_ / "backup.xml"), "settings");
    // The copy takes the mode of its source.
    EXPECT_EQ(FileMode(folder_ / "backup.xml"), 0640u);

    // A file, or a link (even one that leads nowhere), at the target is never replaced or followed.
    fs::create_symlink(folder_ / "created-through-link", folder_ / "dangling.xml");
    for (const fs::path& taken : {victim, folder_ / "dangling.xml"}) {
        SCOPED_TRACE(taken);
        EXPECT_THROW(platform::CopyFileWithoutReplacing(source, taken, kAnySize),
                     platform::FileWriteError);
        // The refused moves must leave backup.xml where it is, because the move at the end still
        // needs it.
        EXPECT_THROW(platform::MoveFileWithoutReplacing(folder_ / "backup.xml", taken),
                     platform::FileWriteError);
    }
    EXPECT_EQ(ReadFileText(victim), "precious");
    EXPECT_FALSE(fs::exists(folder_ / "created-through-link"));

    platform::MoveFileWithoutReplacing(folder_ / "backup.xml", folder_ / "backup(1).xml");
    // The name backup.xml is gone and the dangling link is still there, so the move renamed its
    // source and the refusals removed nothing.
    EXPECT_EQ(FileNamesIn(folder_.Path()),
              (Names{"backup(1).xml", "coreconfig.xml", "dangling.xml", "victim"}));
    EXPECT_EQ(ReadFileText(folder_ / "backup(1).xml"), "settings");
}

}  // namespace
