/*
 * Runs the texture file object against real files in a temporary folder that stands in for the
 * install folder. The tests place a game file, install, restore or read through `hud`, then
 * compare the contents and the folder listing with what should be left. The rule they share is
 * that the backup holds the file the first install replaced.
 */
#include "host/game/hud_texture_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/game/file_operations.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFileText;
using test_support::WriteFileText;

class HudTextureFileTest : public testing::Test {
protected:
    // Must stay declared before `hud`: members are built in declaration order, and `hud` takes its
    // path from this folder.
    test_support::TempDirectory installFolder{"lumo-hud"};
    host::HudTextureFile hud{installFolder.Path().string()};

    // Every file left in the models folder, so that no draft stays behind.
    std::vector<std::string> ModelFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(hud.Path().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(HudTextureFileTest, PathsArePlainlyAppendedToTheInstallFolder) {
    EXPECT_EQ(hud.Path().string(), installFolder.Path().string() + "/bin/models/hud.txd");
    EXPECT_EQ(hud.BackupPath().string(),
              installFolder.Path().string() + "/bin/models/hud-backup.txd");
}

TEST_F(HudTextureFileTest, TheBackupKeepsTheFileTheFirstInstallReplaced) {
    WriteFileText(hud.Path(), "original");

    hud.Install("service one");
    // The second install must leave the backup alone; otherwise it would hold "service one" and
    // the original would be lost.
    hud.Install("service two");

    EXPECT_EQ(ReadFileText(hud.Path()), "service two");
    EXPECT_EQ(ReadFileText(hud.BackupPath()), "original");
    EXPECT_EQ(ModelFiles(), (std::vector<std::string>{"hud-backup.txd", "hud.txd"}));

    hud.Restore();
    EXPECT_EQ(ReadFileText(hud.Path()), "original");
    EXPECT_FALSE(fs::exists(hud.BackupPath()));
}

TEST_F(HudTextureFileTest, InstallWithoutFileOrBackupFailsAndWritesNothing) {
    // ModelFiles() throws on a missing folder, so it is made here, empty.
    fs::create_directories(hud.Path().parent_path());
    EXPECT_THROW(hud.Install("service"), host::FileOperationError);
    EXPECT_TRUE(ModelFiles().empty());
}

TEST_F(HudTextureFileTest, RestoreWithoutBackupChangesNothing) {
    WriteFileText(hud.Path(), "service");
    hud.Restore();
    EXPECT_EQ(ReadFileText(hud.Path()), "service");
    EXPECT_EQ(ModelFiles(), (std::vector<std::string>{"hud.txd"}));
}

TEST_F(HudTextureFileTest, ReadGivesTheBytesAndNamesAMissingFile) {
    EXPECT_FALSE(hud.Exists());
    EXPECT_THROW(hud.Read(), host::FileOperationError);
    // The explicit length 3 keeps the zero byte; without it the string would end after "a".
    WriteFileText(hud.Path(), std::string("a\0b", 3));
    EXPECT_TRUE(hud.Exists());
    EXPECT_EQ(hud.Read(), std::string("a\0b", 3));
}

}  // namespace
