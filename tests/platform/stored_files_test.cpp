/*
 * Checks how stored files are replaced, copied and moved: a reader finds either the whole old file
 * or the whole new one, and no temporary file stays behind. Most tests prepare a folder, make one
 * call, then compare the content, the permission bits and the full list of names, because a
 * leftover shows only in that list. ReplaceFile does the work in one call, while FileReplacement
 * splits it into Write and Commit, and the old file stays in place until the commit. The tests
 * that need root or a small disk skip themselves where they cannot have it.
 */
#include "platform/stored_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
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
    // A fixed mask makes the default mode predictable: 0666 without the bits of 027 is 0640.
    // OwnerOnly stays 0600, as the mask takes nothing from the owner.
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
        // The next case must create the file again; if this one stayed, its permissions would be
        // kept and the asked ones never tried.
        fs::remove(file);
    }
    ::umask(saved);
}

TEST_F(StoredFilesTest, AReplacedFileKeepsItsPermissions) {
    const fs::path file = folder_ / "settings.xml";
    WriteFileText(file, "old");
    fs::permissions(file, static_cast<fs::perms>(0640));

    // OwnerOnly would give 0600 to a new file, so the 0640 found below shows that the mode of the
    // existing file wins over the asked one.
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
    // Kept in sorted order, because the list is compared below with the sorted names of the
    // folder; "settings.xml" goes in front as it is the beginning of each of them.
    const Names planted = {"settings.xml.download", "settings.xml.new", "settings.xml.partial",
                           "settings.xml.tmp"};
    for (const std::string& name : planted) fs::create_symlink(victim, stored / name);

    platform::ReplaceFile(stored / "settings.xml", "new", NewFilePermissions::OwnerOnly);

    EXPECT_EQ(ReadFileText(victim), "precious");
    // symlink_status does not follow links, so this also fails if the stored name itself has
    // become a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stored / "settings.xml")));
    EXPECT_EQ(ReadFileText(stored / "settings.xml"), "new");
    Names expected = planted;
    expected.insert(expected.begin(), "settings.xml");
    EXPECT_EQ(FileNamesIn(stored), expected);
    for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(stored / name)) << name;
}

TEST_F(StoredFilesTest, AFileNameThatIsALinkHasTheFileItLeadsToReplaced) {
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, where it leads
        fs::path target;
    };
    // The links are in data and the real file is in elsewhere, so a replacement that renamed over
    // the link would leave real.xml with its old content.
    const fs::path real = folder_ / "elsewhere" / "real.xml";
    // The relative target counts from the folder of the link, so it means
    // data/../elsewhere/real.xml, whatever the working directory is. In the last case the link
    // leads to a file that does not exist yet, and the replacement has to create it there.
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
        // Each case starts from empty folders; links or files of the case before would make
        // create_symlink throw or change the count of names.
        fs::remove_all(folder_ / "data");
        fs::remove_all(folder_ / "elsewhere");
        WriteFileText(real, "old");
        fs::permissions(real, static_cast<fs::perms>(0644));
        fs::create_directories(folder_ / "data");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);

        platform::ReplaceFile(folder_ / "data" / "settings.xml", "new",
                              NewFilePermissions::OwnerOnly);

        EXPECT_TRUE(fs::is_symlink(folder_ / "data" / "settings.xml"));
        EXPECT_EQ(ReadFileText(c.target), "new");
        // real.xml existed with 0644 and keeps it, while new.xml is created by the call and so
        // gets the 0600 that OwnerOnly asks for.
        EXPECT_EQ(FileMode(c.target), c.target == real ? 0644u : 0600u);
        // The folder elsewhere holds real.xml alone, or real.xml and the created new.xml; one name
        // more would be a temporary file left beside the target.
        EXPECT_EQ(FileNamesIn(c.target.parent_path()).size(), c.target == real ? 1u : 2u);
    }
}

TEST_F(StoredFilesTest, AFileWithoutWritePermissionIsRefusedAndStaysAsItWas) {
    const fs::path file = folder_ / "coreconfig.xml";
    WriteFileText(file, "old");
    // Renaming over a file needs write permission on the folder only, so a read-only file is kept
    // from being replaced only if its own permissions are looked at first.
    fs::permissions(file, static_cast<fs::perms>(0444));

    try {
        platform::ReplaceFile(file, "new", NewFilePermissions::Default);
        ADD_FAILURE() << "the file was replaced";
    } catch (const platform::FileAccessDeniedError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Access to the path '" + file.string() + "' is denied.");
    }
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(FileMode(file), 0444u);
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"coreconfig.xml"});
}

TEST_F(StoredFilesTest, AnotherUsersFileIsRefusedEvenInAFolderTheyMayWrite) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(folder_.Path(), fs::perms::all);  // everybody may create and rename here
    const fs::path file = folder_ / "coreconfig.xml";
    WriteFileText(file, "old");
    fs::permissions(file, static_cast<fs::perms>(0644));

    // The outcome comes back as a number: 0 for the expected refusal, 1 if the file was replaced,
    // 2 for an error of another type.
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

TEST_F(StoredFilesTest, AFullDiskFailsTheWriteAndLeavesTheOldFileAlone) {
    test_support::SmallDisk disk;
    if (disk.Path().empty()) GTEST_SKIP() << disk.Reason();
    WriteFileText(disk / "features", "old");
    // The 256 KiB have to be more than the small disk can take, or the writes below would succeed.
    const std::string big(256 * 1024, 'x');

    EXPECT_THROW(platform::ReplaceFile(disk / "features", big, NewFilePermissions::Default),
                 platform::FileWriteError);
    EXPECT_EQ(ReadFileText(disk / "features"), "old");
    EXPECT_EQ(FileNamesIn(disk.Path()), Names{"features"});

    // Written piece by piece, the same: the write fails and nothing can be put in place.
    platform::FileReplacement replacement(disk / "features", NewFilePermissions::Default);
    EXPECT_THROW(replacement.Write(big), platform::FileWriteError);
    // After a failed write the commit must fail as well, otherwise a file cut short would take the
    // place of the old one.
    EXPECT_THROW(replacement.Commit(), platform::FileWriteError);
    // The replacement is still alive here, so its temporary file must already be gone after the
    // failure and not only when the object is destroyed.
    EXPECT_EQ(FileNamesIn(disk.Path()), Names{"features"});
    EXPECT_EQ(ReadFileText(disk / "features"), "old");
}

TEST_F(StoredFilesTest, AReplacementThatIsNeverCommittedLeavesNothing) {
    WriteFileText(folder_ / "hud.txd", "old");
    {
        platform::FileReplacement replacement(folder_ / "hud.txd", NewFilePermissions::Default);
        replacement.Write("new");
        // While the replacement lives there are two names, the old file and the one being written;
        // the end of this block destroys it without a commit.
        EXPECT_EQ(FileNamesIn(folder_.Path()).size(), 2u);
    }
    EXPECT_EQ(FileNamesIn(folder_.Path()), Names{"hud.txd"});
    EXPECT_EQ(ReadFileText(folder_ / "hud.txd"), "old");
}

TEST_F(StoredFilesTest, CopiesAndMovesNeverReplaceAnything) {
    const fs::path source = folder_ / "coreconfig.xml";
    WriteFileText(source, "settings");
    // A mode that differs from the usual 0644 shows that the copy takes its permissions from the
    // source.
    fs::permissions(source, static_cast<fs::perms>(0640));
    const fs::path victim = folder_ / "victim";
    WriteFileText(victim, "precious");

    platform::CopyFileWithoutReplacing(source, folder_ / "backup.xml");
    EXPECT_EQ(ReadFileText(folder_ / "backup.xml"), "settings");
    EXPECT_EQ(FileMode(folder_ / "backup.xml"), 0640u);

    // A file, or a link (even one that leads nowhere), at the target is never replaced or followed.
    fs::create_symlink(folder_ / "created-through-link", folder_ / "dangling.xml");
    for (const fs::path& taken : {victim, folder_ / "dangling.xml"}) {
        SCOPED_TRACE(taken);
        // The copy and the move are both tried on each taken name. The failed moves must leave
        // backup.xml where it is, since the move further down still needs it.
        EXPECT_THROW(platform::CopyFileWithoutReplacing(source, taken), platform::FileWriteError);
        EXPECT_THROW(platform::MoveFileWithoutReplacing(folder_ / "backup.xml", taken),
                     platform::FileWriteError);
    }
    EXPECT_EQ(ReadFileText(victim), "precious");
    // This file would appear only if a copy had opened the dangling link and written through it.
    EXPECT_FALSE(fs::exists(folder_ / "created-through-link"));

    platform::MoveFileWithoutReplacing(folder_ / "backup.xml", folder_ / "backup(1).xml");
    // The copied source is still there, the moved backup.xml is gone from its old name, and the
    // failed attempts have added nothing.
    EXPECT_EQ(FileNamesIn(folder_.Path()),
              (Names{"backup(1).xml", "coreconfig.xml", "dangling.xml", "victim"}));
    EXPECT_EQ(ReadFileText(folder_ / "backup(1).xml"), "settings");
}

}  // namespace
