/*
 * Pins down how CoreConfigFile checks, rewrites and backs up an XML settings file, using real
 * files in a temporary install folder. A test writes a starting text through the fixture, runs the
 * operation and compares what is on disk afterwards, so layout and leftover files matter as well
 * as values. Checking, applying and backing up are separate operations here: applying makes no
 * backup, and backing up does not look at the settings.
 */
#include "host/game/core_config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "host/game/file_operations.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFileText;
using test_support::WriteFileText;

// The children are pasted in unescaped, so a case can carry padding or a raw byte such as 0xFC.
std::string ConfigWith(const std::string& settings) {
    return "<mainconfig>\n\t<settings>\n" + settings + "\t</settings>\n</mainconfig>\n";
}

// The baseline that passes the check: the three required values plus a nick the check must ignore.
const std::string kConfigured = ConfigWith(
    "\t\t<nick>Player</nick>\n\t\t<aspect_ratio>0</aspect_ratio>\n"
    "\t\t<hud_match_aspect_ratio>1</hud_match_aspect_ratio>\n"
    "\t\t<multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>\n");

class CoreConfigFileTest : public testing::Test {
protected:
    void WriteConfig(const std::string& text) { WriteFileText(file.Path(), text); }
    std::string ConfigText() const { return ReadFileText(file.Path()); }

    // Declared before the file object, whose initialiser reads this folder's path. Members are
    // built in declaration order, so swapping the two would use a folder that does not exist yet.
    test_support::TempDirectory installFolder{"lumo-coreconfig"};
    host::CoreConfigFile file{installFolder.Path().string()};
};

TEST_F(CoreConfigFileTest, PathsArePlainlyAppendedToTheInstallFolder) {
    const std::string folder = installFolder.Path().string();
    EXPECT_EQ(file.Path().string(), folder + "/MTA/config/coreconfig.xml");
    EXPECT_EQ(file.NewestBackupPath().string(), folder + "/MTA/config/coreconfig-backup.xml");
    // A number of two digits shows that it is written in full, without padding, between the stem
    // and the extension.
    EXPECT_EQ(file.NumberedBackupPath(12).string(),
              folder + "/MTA/config/coreconfig-backup(12).xml");
}

struct CheckCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string config;
    bool holds;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CoreConfigCheckTest : public CoreConfigFileTest,
                            public testing::WithParamInterface<CheckCase> {};

// Values are compared as text, not by meaning: "true" does not count as "1", nor " 0" as "0".
TEST_P(CoreConfigCheckTest, ComparesTheThreeTextsExactly) {
    WriteConfig(GetParam().config);
    EXPECT_EQ(file.HoldsRequiredSettings(), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreConfigCheckTest,
    testing::Values(
        CheckCase{"AllThree", kConfigured, true},
        CheckCase{"WithDeclarationAndBom",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kConfigured, true},
        CheckCase{"TrueInsteadOfOne",
                  ConfigWith("<aspect_ratio>0</aspect_ratio>"
                             "<hud_match_aspect_ratio>true</hud_match_aspect_ratio>"
                             "<multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>"),
                  false},
        CheckCase{"PaddedText",
                  ConfigWith("<aspect_ratio> 0</aspect_ratio>"
                             "<hud_match_aspect_ratio>1</hud_match_aspect_ratio>"
                             "<multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>"),
                  false},
        CheckCase{"KeyMissing",
                  ConfigWith("<aspect_ratio>0</aspect_ratio>"
                             "<hud_match_aspect_ratio>1</hud_match_aspect_ratio>"),
                  false},
        CheckCase{"NoSettings", "<mainconfig/>", false},
        // Read as a UTF-8 text reader reads it: a byte that is not UTF-8 is no error.
        CheckCase{"Latin1ByteInAnotherKey",
                  ConfigWith("<nick>J\xFCrgen</nick><aspect_ratio>0</aspect_ratio>"
                             "<hud_match_aspect_ratio>1</hud_match_aspect_ratio>"
                             "<multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>"),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreConfigFileTest, UnreadableFilesThrowWithTheFileNamed) {
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message, which EXPECT_THROW alone cannot do.
                file.HoldsRequiredSettings();
            } catch (const host::FileOperationError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Could not find file '" + file.Path().string() + "'.");
                // Thrown on so that the surrounding EXPECT_THROW still sees it. Swallowed here, it
                // would be reported as no exception at all.
                throw;
            }
        },
        host::FileOperationError);

    // Both elements are left open, so the text cannot be parsed. Applying has to fail before it
    // writes, which the unchanged text below confirms.
    WriteConfig("<mainconfig><settings>");
    EXPECT_THROW(file.HoldsRequiredSettings(), host::FileOperationError);
    EXPECT_THROW(file.ApplyRequiredSettings(), host::FileOperationError);
    EXPECT_EQ(ConfigText(), "<mainconfig><settings>");
}

TEST_F(CoreConfigFileTest, ApplySetsExistingKeysAndAppendsMissingOnesAtTheEnd) {
    WriteConfig(
        "<!-- client settings -->\n"
        "<mainconfig>\n  <settings>\n    <aspect_ratio>2</aspect_ratio>\n"
        "    <hud_match_aspect_ratio>0</hud_match_aspect_ratio>\n    <nick>Player</nick>\n"
        "  </settings>\n</mainconfig>\n");

    ASSERT_TRUE(file.ApplyRequiredSettings());

    // The existing keys change where they stand, 2 to 0 and 0 to 1. The missing one goes after the
    // nick with its siblings' indentation, and the leading comment survives.
    EXPECT_EQ(ConfigText(),
              "<!-- client settings -->\n"
              "<mainconfig>\n  <settings>\n    <aspect_ratio>0</aspect_ratio>\n"
              "    <hud_match_aspect_ratio>1</hud_match_aspect_ratio>\n"
              "    <nick>Player</nick>\n"
              "    <multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>\n"
              "  </settings>\n</mainconfig>\n");
    EXPECT_TRUE(file.HoldsRequiredSettings());
    // Applying leaves neither a temporary file nor a backup beside the configuration.
    EXPECT_EQ(test_support::FileNamesIn(file.Path().parent_path()),
              std::vector<std::string>{"coreconfig.xml"});
}

TEST_F(CoreConfigFileTest, ApplyKeepsAByteOrderMarkAndTheDeclaration) {
    WriteConfig("\xEF\xBB\xBF<?xml version=\"1.0\"?><mainconfig><settings/></mainconfig>");
    ASSERT_TRUE(file.ApplyRequiredSettings());
    const std::string saved = ConfigText();
    // The saved text has a line break after the declaration although the input had none. Only the
    // start is compared, which leaves the layout of the rest open.
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<mainconfig>")) << saved;
    EXPECT_TRUE(file.HoldsRequiredSettings());
}

// A missing settings element is answered with false rather than an exception, and the file keeps
// its bytes.
TEST_F(CoreConfigFileTest, ApplyWithoutSettingsElementSavesNothing) {
    const std::string original = "<mainconfig><other/></mainconfig>";
    WriteConfig(original);
    EXPECT_FALSE(file.ApplyRequiredSettings());
    EXPECT_EQ(ConfigText(), original);
}

TEST_F(CoreConfigFileTest, BackupsKeepEveryEarlierStateUnderTheLowestFreeNumber) {
    const std::string states[] = {ConfigWith("<first/>"), ConfigWith("<second/>"),
                                  ConfigWith("<third/>")};
    for (const std::string& state : states) {
        WriteConfig(state);
        file.BackUp();
    }
    // The first backup becomes the newest. The second moves it to number 1 and the third moves the
    // second state to number 2, so without gaps a higher number means a later state.
    EXPECT_EQ(ReadFileText(file.NewestBackupPath()), states[2]);
    EXPECT_EQ(ReadFileText(file.NumberedBackupPath(1)), states[0]);
    EXPECT_EQ(ReadFileText(file.NumberedBackupPath(2)), states[1]);
    EXPECT_FALSE(fs::exists(file.NumberedBackupPath(3)));
}

TEST_F(CoreConfigFileTest, AGapInTheNumbersIsFilledFirst) {
    WriteFileText(file.NewestBackupPath(), "newest");
    WriteFileText(file.NumberedBackupPath(2), "two");
    WriteConfig(kConfigured);

    file.BackUp();

    // Number 2 is taken but 1 is free, so the former newest backup lands on 1. After a gap the
    // numbers no longer tell the age.
    EXPECT_EQ(ReadFileText(file.NumberedBackupPath(1)), "newest");
    EXPECT_EQ(ReadFileText(file.NumberedBackupPath(2)), "two");
    EXPECT_EQ(ReadFileText(file.NewestBackupPath()), kConfigured);
}

TEST_F(CoreConfigFileTest, BackUpWithoutAConfigurationFileFailsAfterTheRotation) {
    WriteFileText(file.NewestBackupPath(), "newest");
    EXPECT_THROW(file.BackUp(), host::FileOperationError);
    // The earlier backup has already moved to number 1 when the copy fails, and it is not moved
    // back. Its content survives, but there is no newest backup until another one succeeds.
    EXPECT_EQ(ReadFileText(file.NumberedBackupPath(1)), "newest");
    EXPECT_FALSE(fs::exists(file.NewestBackupPath()));
}

}  // namespace
