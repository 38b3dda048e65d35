/*
 * Checks reading a folder through an opened WalkedFolder: listing its names, telling the kind of
 * an entry with or without following links, and reading a file by position. Entries are asked for
 * by name on the opened folder, not by full path. The tests also cover two refusals: a link
 * planted by another user is not followed, and a missing private folder is reported without being
 * made.
 */
#include "platform/walked_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::WalkedFolder;
using test_support::WriteFileText;

class WalkedFolderTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"lumo-walked"};
};

TEST_F(WalkedFolderTest, NamesListEverythingInTheFolder) {
    WriteFileText(folder_ / "file", "x");
    WriteFileText(folder_ / ".hidden", "x");
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");

    std::vector<std::string> names = WalkedFolder::Open(folder_.Path()).Names();
    // A folder is read in no fixed order, so the names are sorted to match the sorted list they
    // are compared with.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, test_support::FileNamesIn(folder_.Path()));
    // An empty folder has to give no names at all, so the entries "." and ".." must be left out.
    EXPECT_TRUE(WalkedFolder::Open(folder_ / "folder").Names().empty());
}

TEST_F(WalkedFolderTest, KindsBehindLinksAreToldAsTheLinksAreFollowed) {
    WriteFileText(folder_ / "file", "x");
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(folder_ / "file", folder_ / "to-file");
    fs::create_symlink("folder", folder_ / "to-folder");
    fs::create_symlink("to-file", folder_ / "to-link");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    // kind is the entry itself and followed is what the end of its links is: to-link leads to
    // to-file and then to file, so it is a Link that follows to a RegularFile. A dangling link
    // exists as a Link but follows to Missing.
    struct Case {
        const char* name;
        EntryKind kind;
        EntryKind followed;
    };
    const WalkedFolder walked = WalkedFolder::Open(folder_.Path());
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

    // The target is a regular file, and a link of the user's own would be told as RegularFile, as
    // to-file is above. Only the other owner, in a folder everybody may write, makes the answer
    // Link.
    EXPECT_EQ(WalkedFolder::Open(folder_.Path()).KindFollowingLinks("planted"), EntryKind::Link);
}

TEST_F(WalkedFolderTest, AnOpenFileTellsItsSizeAndReadsFromWhereItIsMovedTo) {
    WriteFileText(folder_ / "file", "abcdef");
    platform::ReadableFile file = WalkedFolder::Open(folder_.Path()).OpenForReading("file");
    EXPECT_EQ(file.Size(), 6u);

    char bytes[8] = {};
    file.Seek(2);
    // Eight bytes are asked for, but only four are left from position 2 of 6, so the count
    // returned sets the length of the string.
    EXPECT_EQ(std::string(bytes, file.Read(bytes, sizeof bytes)), "cdef");
    file.Seek(0);
    EXPECT_EQ(std::string(bytes, file.Read(bytes, 3)), "abc");
    // Position 6 is the end of the file: moving there is allowed, and the read gives 0 bytes
    // instead of an error.
    file.Seek(6);
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 0u);
}

TEST_F(WalkedFolderTest, APrivateFolderThatIsNotMadeWhenMissingIsNotFound) {
    const fs::path data = folder_ / "data";
    // Nothing exists from data downward, yet the error must name the whole path asked for, not the
    // first part that is missing.
    const fs::path routes = data / "VORLIXAPP/LUMO/data/routes";
    try {
        WalkedFolder::OpenPrivate(data, routes, WalkedFolder::Missing::Refuse);
        ADD_FAILURE() << "a missing folder was opened";
    } catch (const platform::PathNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not find a part of the path '" + routes.string() + "'.");
    }
    // Refuse must not leave even the first folder of the path behind.
    EXPECT_FALSE(fs::exists(data));

    fs::create_directories(routes);
    EXPECT_EQ(WalkedFolder::OpenPrivate(data, routes, WalkedFolder::Missing::Refuse).Path(),
              routes);
}

}  // namespace
