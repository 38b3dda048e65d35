/*
 * Checks the settings store through the XML file behind it. A test builds an AppConfig on a
 * temporary root, reads or sets items, and then compares the file's exact text or builds a second
 * store on the same root to see what a reload gives. The file is read during construction, so a
 * test that needs certain contents writes them first. No separate save is called: SetValue itself
 * writes the file, and when it throws, the item and the file must both be as they were.
 */
#include "shared/app_config.h"

#include <gtest/gtest.h>

#include <exception>
#include <typeinfo>

#include "shared/config_errors.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

using shared::AppConfig;
using test_support::ReadFileText;
using test_support::TempDirectory;
using test_support::WriteFileText;

// GoogleTest makes a new fixture object for each test, so every test starts with a folder of its
// own. The file's path comes from AppConfig's static function, which lets a test write or read the
// file without a store.
class AppConfigTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return AppConfig::FilePathUnder(folder_.Path()); }
    void WriteSettings(std::string_view text) const { WriteFileText(File(), text); }
    std::string Settings() const { return ReadFileText(File()); }

    TempDirectory folder_;
};

// The cause nested in the store's construction error, rethrown.
template <class Cause>
void ExpectLoadFailure(const std::filesystem::path& root) {
    try {
        AppConfig config(root);
        // Records the failure without throwing, so the catch below doesn't see it. An exception of
        // another type isn't caught here and fails the test by itself.
        ADD_FAILURE() << "the store was built";
    } catch (const shared::ConfigFileError& error) {
        EXPECT_NE(std::string(error.what()).find("settings.xml"), std::string::npos)
            << error.what();
        // rethrow_if_nested does nothing when the error carries no nested exception, so this fails
        // for a missing cause as well as for one of the wrong type.
        EXPECT_THROW(std::rethrow_if_nested(error), Cause);
    }
}

TEST_F(AppConfigTest, FirstStartCreatesTheFileAndHoldsTheDefaults) {
    AppConfig config(folder_.Path());

    EXPECT_EQ(config.FilePath, folder_.Path() / "VORLIXAPP" / "LUMO" / "data" / "settings.xml");
    EXPECT_EQ(Settings(), "<root></root>");
    // Region is the text item whose default is absent; NickName and Company default to empty text.
    EXPECT_EQ(config.Windows.Region.Value(), std::nullopt);
    EXPECT_TRUE(config.Windows.CloseToTray.Value());
    EXPECT_FALSE(config.Windows.DarkMode.Value());
    EXPECT_TRUE(config.Windows.AutorunOverlay.Value());
    EXPECT_FALSE(config.Windows.OptimizedFeatures.Value());
    EXPECT_FALSE(config.Windows.OptimizedMatcher.Value());
    EXPECT_TRUE(config.Windows.DynamicOverlayMap.Value());
    EXPECT_TRUE(config.States.IsRouteAdviserVisible.Value());
    EXPECT_EQ(config.States.ServerId.Value(), 1);
    EXPECT_EQ(config.States.NickName.Value(), "");
    EXPECT_EQ(config.States.Company.Value(), "");
    EXPECT_FALSE(config.Audio.Enabled.Value());
    EXPECT_EQ(config.Audio.Volume.Value(), 0.5f);
    EXPECT_EQ(config.Audio.VirtualVolume.Value(), 0.5f);

    // Building a store on an existing file must not write the defaults into it.
    AppConfig again(folder_.Path());
    EXPECT_EQ(Settings(), "<root></root>");
}

TEST_F(AppConfigTest, ASetRewritesTheFileWithTheElementAtTheEndOfItsBlock) {
    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);
    EXPECT_TRUE(config.Windows.DarkMode.Value());
    EXPECT_EQ(Settings(),
              "<root>\r\n  <windows>\r\n    <darkMode>true</darkMode>\r\n  </windows>\r\n</root>");

    // The second set of darkMode takes its old element out and adds the new one at the end of the
    // block, so closeToTray, set in between, now comes first. The states block follows windows
    // because it was created later.
    config.Windows.CloseToTray.SetValue(false);
    config.States.ServerId.SetValue(-7);
    config.Windows.DarkMode.SetValue(false);
    EXPECT_EQ(Settings(),
              "<root>\r\n"
              "  <windows>\r\n"
              "    <closeToTray>false</closeToTray>\r\n"
              "    <darkMode>false</darkMode>\r\n"
              "  </windows>\r\n"
              "  <states>\r\n"
              "    <serverId>-7</serverId>\r\n"
              "  </states>\r\n"
              "</root>");

    AppConfig reloaded(folder_.Path());
    EXPECT_FALSE(reloaded.Windows.CloseToTray.Value());
    EXPECT_FALSE(reloaded.Windows.DarkMode.Value());
    EXPECT_EQ(reloaded.States.ServerId.Value(), -7);
}

// Markup characters, quotes, capitals and letters outside ASCII must all come back unchanged,
// which covers escaping and encoding both ways.
TEST_F(AppConfigTest, TextIsStoredExactlyAndEmptyTextIsNotAnAbsentValue) {
    AppConfig config(folder_.Path());
    config.Windows.Region.SetValue("ru");
    config.States.NickName.SetValue("Mixed Case <&> \"q\" Ünï");
    config.States.Company.SetValue("");

    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(reloaded.Windows.Region.Value(), "ru");
    EXPECT_EQ(reloaded.States.NickName.Value(), "Mixed Case <&> \"q\" Ünï");
    EXPECT_EQ(reloaded.States.Company.Value(), "");

    config.Windows.Region.SetValue("");
    AppConfig again(folder_.Path());
    EXPECT_EQ(again.Windows.Region.Value(), "");  // empty text, not the absent default
}

TEST_F(AppConfigTest, ValuesReadFromAHandWrittenFile) {
    // Only "true", in any case, reads as true. The texts "1" and "" give false even for
    // autorunOverlay and dynamicOverlayMap, whose default is true, so an element that is present
    // never falls back to the default.
    WriteSettings(
        "<?xml version=\"1.0\"?>\n<root>\n"
        "<windows><closeToTray>FALSE</closeToTray><darkMode>TRUE</darkMode>"
        "<autorunOverlay>1</autorunOverlay><optimizedFeatures>yes</optimizedFeatures>"
        "<dynamicOverlayMap></dynamicOverlayMap><region> ru </region></windows>\n"
        "<states><serverId> +42 </serverId></states>\n"
        "<audio><volume>1,000.25</volume><virtualVolume>-2.5e-1</virtualVolume></audio>\n"
        "</root>");
    AppConfig config(folder_.Path());

    EXPECT_FALSE(config.Windows.CloseToTray.Value());
    EXPECT_TRUE(config.Windows.DarkMode.Value());
    EXPECT_FALSE(config.Windows.AutorunOverlay.Value());
    EXPECT_FALSE(config.Windows.OptimizedFeatures.Value());
    EXPECT_FALSE(config.Windows.DynamicOverlayMap.Value());
    // Text keeps its outer spaces, while a whole number may have spaces and a plus sign around it:
    // " +42 " gives 42.
    EXPECT_EQ(config.Windows.Region.Value(), " ru ");
    EXPECT_EQ(config.States.ServerId.Value(), 42);
    // A comma may group digits and an exponent is accepted, and the volume isn't limited to 1.
    // Both expected numbers are exact in binary, so plain equality is enough.
    EXPECT_EQ(config.Audio.Volume.Value(), 1000.25f);
    EXPECT_EQ(config.Audio.VirtualVolume.Value(), -0.25f);
}

TEST_F(AppConfigTest, AFileThatDoesNotLoadStopsTheStoreAndStaysUntouched) {
    struct Case {
        const char* text;
        bool xmlError;  // otherwise a value that does not convert
    };
    // The empty file and the unclosed one fail as XML; the others are well formed but hold a
    // number that doesn't convert. An empty serverId is an error too, not the default, unlike an
    // empty boolean, which reads as false.
    const Case cases[] = {
        {"", true},
        {"<root><windows>", true},
        {"<root><states><serverId>abc</serverId></states></root>", false},
        {"<root><states><serverId></serverId></states></root>", false},
        {"<root><audio><volume>loud</volume></audio></root>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteSettings(c.text);
        if (c.xmlError) {
            ExpectLoadFailure<shared::XmlParseError>(folder_.Path());
        } else {
            ExpectLoadFailure<shared::InvalidDataError>(folder_.Path());
        }
        // The refused file must not be replaced by a fresh one, or a slip in a hand edit would
        // cost the user all settings.
        EXPECT_EQ(Settings(), c.text);
    }
}

TEST_F(AppConfigTest, AnAbsentTextIsRefusedBeforeAnythingChanges) {
    AppConfig config(folder_.Path());
    config.States.NickName.SetValue("Pilot");
    const std::string before = Settings();

    // An absent value is refused with the same error type as a failed save, and "Pilot" stays both
    // in memory and in the file.
    EXPECT_THROW(config.States.NickName.SetValue(std::nullopt), shared::ConfigWriteError);
    EXPECT_EQ(config.States.NickName.Value(), "Pilot");
    EXPECT_EQ(Settings(), before);
}

TEST_F(AppConfigTest, AFailedSaveKeepsTheValueTheDocumentAndTheFile) {
    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);
    const std::string before = Settings();

    // The temporary file of the save cannot be created.
    std::filesystem::path blocker = config.FilePath;
    blocker += ".tmp";
    // A folder at the temporary file's path keeps that file from being created, and its content
    // keeps a plain remove from clearing the way.
    std::filesystem::create_directories(blocker / "occupied");
    EXPECT_THROW(config.Windows.CloseToTray.SetValue(false), shared::ConfigWriteError);
    EXPECT_TRUE(config.Windows.CloseToTray.Value());
    EXPECT_EQ(Settings(), before);
    std::filesystem::remove_all(blocker);

    // A later save of another item writes nothing of the failed one.
    config.Windows.DarkMode.SetValue(false);
    // There is no closeToTray element here: the failed set was also taken back out of the document
    // in memory, which this save writes as a whole.
    EXPECT_EQ(Settings(),
              "<root>\r\n  <windows>\r\n    <darkMode>false</darkMode>\r\n  </windows>\r\n</root>");
}

TEST_F(AppConfigTest, AFailedRenameLeavesNoTemporaryFile) {
    AppConfig config(folder_.Path());
    // The settings file's place is taken by a folder that cannot be replaced.
    std::filesystem::remove(config.FilePath);
    // Here the temporary file can be written, but it can't be renamed over a folder that isn't
    // empty, so the save fails at its last step and has to delete what it wrote.
    std::filesystem::create_directories(config.FilePath / "occupied");

    EXPECT_THROW(config.Windows.DarkMode.SetValue(true), shared::ConfigWriteError);
    EXPECT_FALSE(config.Windows.DarkMode.Value());
    std::filesystem::path temporary = config.FilePath;
    temporary += ".tmp";
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Both old darkMode elements go and a single new one is added after closeToTray. If a duplicate
// stayed, the value after a reload would depend on which element is read.
TEST_F(AppConfigTest, ASetReplacesEveryElementOfTheSameName) {
    WriteSettings(
        "<root><windows><darkMode>false</darkMode><closeToTray>true</closeToTray>"
        "<darkMode>false</darkMode></windows></root>");
    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);

    EXPECT_EQ(Settings(),
              "<root>\r\n  <windows>\r\n    <closeToTray>true</closeToTray>\r\n"
              "    <darkMode>true</darkMode>\r\n  </windows>\r\n</root>");
    AppConfig reloaded(folder_.Path());
    EXPECT_TRUE(reloaded.Windows.DarkMode.Value());
}

// The file is well-formed XML, so construction succeeds, but items are looked up only under a root
// element: darkMode reads as its default false although the file says true. A set throws and
// leaves the foreign text alone.
TEST_F(AppConfigTest, AFileWithAnotherTopElementReadsDefaultsAndRefusesWrites) {
    WriteSettings("<settings><windows><darkMode>true</darkMode></windows></settings>");
    AppConfig config(folder_.Path());
    EXPECT_FALSE(config.Windows.DarkMode.Value());

    EXPECT_THROW(config.Windows.DarkMode.SetValue(true), shared::ConfigWriteError);
    EXPECT_FALSE(config.Windows.DarkMode.Value());
    EXPECT_EQ(Settings(), "<settings><windows><darkMode>true</darkMode></windows></settings>");
}

}  // namespace
