#include "shared/settings/app_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <limits>
#include <typeinfo>

#include "contract/json/json.h"
#include "platform/files/paths.h"
#include "shared/settings/config_errors.h"
#include "shared/xml/well_formed_xml.h"
#include "tests/support/entity_chain.h"
#include "tests/support/file_text.h"
#include "tests/support/open_data_root.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

using shared::AppConfig;
using test_support::FileNamesIn;
using test_support::ReadFileText;
using test_support::TempDirectory;
using test_support::WriteFileText;

class AppConfigTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return AppConfig::FilePathUnder(folder_.Path()); }
    void WriteSettings(std::string_view text) const { WriteFileText(File(), text); }
    std::string Settings() const { return ReadFileText(File()); }

    TempDirectory folder_;
};

// `depth` elements, each inside the one before, around the text "x".
std::string NestedElements(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// The cause nested in the store's construction error, rethrown.
template <class Cause>
void ExpectLoadFailure(const std::filesystem::path& root) {
    try {
        AppConfig config(root);
        ADD_FAILURE() << "the store was built";
    } catch (const shared::ConfigFileError& error) {
        EXPECT_NE(std::string(error.what()).find("settings.xml"), std::string::npos)
            << error.what();
        EXPECT_THROW(std::rethrow_if_nested(error), Cause);
    }
}

TEST_F(AppConfigTest, FirstStartCreatesTheFileAndHoldsTheDefaults) {
    AppConfig config(folder_.Path());

    EXPECT_EQ(config.FilePath, folder_.Path() / "VORLIXAPP" / "LUMO" / "data" / "settings.xml");
    EXPECT_EQ(Settings(), "<root></root>");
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
    EXPECT_EQ(contract::ToJson(config.States.Session.Value()),
              R"({"RouteName":null,"RouteHash":null,"Laps":0,"Index":0})");
    const std::pair<const shared::KeyEventItem*, const char*> bindings[] = {
        {&config.Binds.Overlay,
         R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":53,"MouseKey":null}})"},
        {&config.Binds.RouteAdvisor,
         R"({"Action":"routeAdvisor","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":49,"MouseKey":null}})"},
        {&config.Binds.Map,
         R"({"Action":"map","Bind":{"IsAlt":false,"IsCtrl":false,"IsShift":false,"Key":51,"MouseKey":null}})"},
        {&config.Binds.Zoom,
         R"({"Action":"zoom","Bind":{"IsAlt":false,"IsCtrl":false,"IsShift":false,"Key":52,"MouseKey":null}})"},
        {&config.Binds.Counter,
         R"({"Action":"counter","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":46,"MouseKey":null}})"},
    };
    for (const auto& [item, json] : bindings) {
        EXPECT_EQ(contract::ToJson(item->Value()), json);
    }

    AppConfig again(folder_.Path());
    EXPECT_EQ(Settings(), "<root></root>");
}

TEST_F(AppConfigTest, ASetRewritesTheFileWithTheElementAtTheEndOfItsBlock) {
    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);
    EXPECT_TRUE(config.Windows.DarkMode.Value());
    EXPECT_EQ(Settings(),
              "<root>\r\n  <windows>\r\n    <darkMode>true</darkMode>\r\n  </windows>\r\n</root>");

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

TEST_F(AppConfigTest, BindingsAreStoredAsJsonInBindElements) {
    AppConfig config(folder_.Path());
    auto binding = std::make_shared<contract::KeyEvent>();
    binding->Action = "overlay";
    binding->Bind = std::make_shared<contract::KeyBind>();
    binding->Bind->IsCtrl = true;
    binding->Bind->Key = 24;
    config.Binds.Overlay.SetValue(binding);
    config.Binds.Map.SetValue(config.Binds.Map.Value());
    config.Binds.Overlay.SetValue(binding);

    EXPECT_EQ(config.Binds.Overlay.Value(), binding);
    EXPECT_EQ(Settings(),
              "<root>\r\n  <binds>\r\n"
              "    <bind key=\"map\">{\"Action\":\"map\",\"Bind\":{\"IsAlt\":false,"
              "\"IsCtrl\":false,\"IsShift\":false,\"Key\":51,\"MouseKey\":null}}</bind>\r\n"
              "    <bind key=\"overlay\">{\"Action\":\"overlay\",\"Bind\":{\"IsAlt\":false,"
              "\"IsCtrl\":true,\"IsShift\":false,\"Key\":24,\"MouseKey\":null}}</bind>\r\n"
              "  </binds>\r\n</root>");

    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(contract::ToJson(reloaded.Binds.Overlay.Value()), contract::ToJson(binding));
}

TEST_F(AppConfigTest, TheSessionIsStoredAsItsJsonUnchangedAndComesBack) {
    AppConfig config(folder_.Path());
    auto session = std::make_shared<contract::Session>();
    session->RouteName = "Coast Run";
    session->RouteHash = "ABCdef";
    session->Laps = 3;
    session->Index = 2;
    config.States.Session.SetValue(session);
    EXPECT_NE(Settings().find(
                  R"(<session>{"RouteName":"Coast Run","RouteHash":"ABCdef","Laps":3,"Index":2})"),
              std::string::npos)
        << Settings();

    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(contract::ToJson(reloaded.States.Session.Value()), contract::ToJson(session));

    // No session: stored as null, which reads back as the default session.
    config.States.Session.SetValue(nullptr);
    EXPECT_EQ(config.States.Session.Value(), nullptr);
    EXPECT_NE(Settings().find("<session>null</session>"), std::string::npos);
    AppConfig afterNull(folder_.Path());
    EXPECT_EQ(contract::ToJson(afterNull.States.Session.Value()),
              R"({"RouteName":null,"RouteHash":null,"Laps":0,"Index":0})");
}

TEST_F(AppConfigTest, TheRouteHashKeyIsASettingWithTheBuiltInValueAsDefault) {
    const contract::Bytes builtIn{0x4C, 0x75, 0x6D, 0x33};
    AppConfig config(folder_.Path());
    EXPECT_EQ(config.States.RouteHashKey.Value(), "Lum3");
    EXPECT_EQ(config.States.RouteHashKeyBytes(), builtIn);

    // Kept as written (never lower-cased), read back from the file.
    config.States.RouteHashKey.SetValue("New-Key \xC3\xA9");
    EXPECT_NE(Settings().find("<routeHashKey>New-Key \xC3\xA9</routeHashKey>"), std::string::npos)
        << Settings();
    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(reloaded.States.RouteHashKeyBytes(),
              (contract::Bytes{'N', 'e', 'w', '-', 'K', 'e', 'y', ' ', 0xC3, 0xA9}));

    // An empty key would sign with nothing: the built-in value stands in.
    WriteSettings("<root><states><routeHashKey></routeHashKey></states></root>");
    AppConfig empty(folder_.Path());
    EXPECT_EQ(empty.States.RouteHashKeyBytes(), builtIn);
}

TEST_F(AppConfigTest, HandWrittenBindingsAndSessionsReadAsTheyStand) {
    WriteSettings(
        R"(<root><binds>)"
        R"(<bind key="map">{"Action":"mine","Bind":{"Key":30,"MouseKey":1},"Extra":1}</bind>)"
        R"(<bind key="overlay">{"Action":"overlay","Bind":null}</bind>)"
        R"(<bind key="zoom">null</bind>)"
        R"(</binds><states><session>{"RouteName":"A"}</session></states></root>)");
    AppConfig config(folder_.Path());

    EXPECT_EQ(config.Binds.Map.Value()->Action, "mine");
    EXPECT_EQ(config.Binds.Map.Value()->Bind->MouseKey, 1);
    EXPECT_EQ(config.Binds.Overlay.Value()->Bind, nullptr);
    EXPECT_EQ(config.Binds.Zoom.Value(), config.Binds.Zoom.DefaultValue);
    EXPECT_EQ(contract::ToJson(config.States.Session.Value()),
              R"({"RouteName":"A","RouteHash":null,"Laps":0,"Index":0})");
}

TEST_F(AppConfigTest, ValuesReadFromAHandWrittenFile) {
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
    EXPECT_EQ(config.Windows.Region.Value(), " ru ");
    EXPECT_EQ(config.States.ServerId.Value(), 42);
    EXPECT_EQ(config.Audio.Volume.Value(), 1000.25f);
    EXPECT_EQ(config.Audio.VirtualVolume.Value(), -0.25f);
}

TEST_F(AppConfigTest, AFileThatDoesNotLoadStopsTheStoreAndStaysUntouched) {
    struct Case {
        std::string text;
        bool xmlError;  // otherwise a value that does not convert
    };
    const std::string nickName = "<root><states><nickName>";
    const std::string end = "</nickName></states></root>";
    const Case cases[] = {
        {"", true},
        {"<root><windows>", true},
        {"<root><windows><darkMode>false</darkMode></windows></root>"
         "<root><windows><darkMode>true</darkMode></windows></root>",
         true},
        {"<root></root>text", true},
        {std::string("<root></root>\0junk", 18), true},
        {"<root><bind key=\"a\" key=\"b\"/></root>", true},
        {"<root><states><nickName>&bogus;</nickName></states></root>", true},
        {"<root><states><nickName>&#1;</nickName></states></root>", true},
        {"<root><states><nickName>\x01</nickName></states></root>", true},
        {"<root><states><nickName>\xFF</nickName></states></root>", true},
        // Deeper than the limit (the settings element is at depth 3).
        {nickName + NestedElements(shared::kMaxXmlElementDepth - 2) + end, true},
        {nickName + NestedElements(100000) + end, true},
        // No document type, and so no entity, is declared in a settings file.
        {"<!DOCTYPE root><root></root>", true},
        {test_support::EntityChainDoctype("root", 30000) + nickName + "&e0;" + end, true},
        {"<root><states><serverId>abc</serverId></states></root>", false},
        {"<root><states><serverId></serverId></states></root>", false},
        {"<root><audio><volume>loud</volume></audio></root>", false},
    };
    const char* jsonCases[] = {
        R"(<root><binds><bind key="map">{"Action":"map","Bind":{"Key":51}}</bind></binds></root>)",
        R"(<root><binds><bind key="map">{"Action":"map"</bind></binds></root>)",
        R"(<root><states><session>{"Laps":"3"}</session></states></root>)",
    };
    for (const char* text : jsonCases) {
        SCOPED_TRACE(text);
        WriteSettings(text);
        ExpectLoadFailure<contract::JsonError>(folder_.Path());
        EXPECT_EQ(Settings(), text);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        WriteSettings(c.text);
        if (c.xmlError) {
            ExpectLoadFailure<shared::XmlParseError>(folder_.Path());
        } else {
            ExpectLoadFailure<shared::InvalidDataError>(folder_.Path());
        }
        EXPECT_EQ(Settings(), c.text);
    }
}

TEST_F(AppConfigTest, ElementsNestedUpToTheLimitReadAsTheirText) {
    WriteSettings("<root><states><nickName>" + NestedElements(shared::kMaxXmlElementDepth - 3) +
                  "</nickName></states></root>");
    AppConfig config(folder_.Path());
    EXPECT_EQ(config.States.NickName.Value(), "x");
    config.Windows.DarkMode.SetValue(true);
    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(reloaded.States.NickName.Value(), "x");
}

TEST_F(AppConfigTest, FloatsBeyondTheRangeReadAsInfinityAndBelowItAsZero) {
    WriteSettings(
        "<root><audio><volume>1e39</volume><virtualVolume>-1e-50</virtualVolume></audio></root>");
    AppConfig config(folder_.Path());
    EXPECT_EQ(config.Audio.Volume.Value(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(config.Audio.VirtualVolume.Value(), 0.0f);
}

TEST_F(AppConfigTest, TextsComeBackByteForByteAfterASaveAndARestart) {
    const std::string texts[] = {
        "a\r\nb",
        "a\rb",
        "\r",
        "\r\n",
        "a\nb\n",
        "\n",
        "\t",
        " ",
        " \t\r\n ",
        "  x  ",
        "x]]>y",
        "&lt;<&>\"'",
        "\x7F\xC3\x9C\xF0\x9F\x98\x80\xEF\xBF\xBD",
    };
    AppConfig config(folder_.Path());
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        config.States.NickName.SetValue(text);
        config.States.Company.SetValue(text + text);
        AppConfig reloaded(folder_.Path());
        EXPECT_EQ(reloaded.States.NickName.Value(), text);
        EXPECT_EQ(reloaded.States.Company.Value(), text + text);
    }
}

TEST_F(AppConfigTest, ATextThatXmlCannotHoldIsRefusedBeforeAnythingChanges) {
    AppConfig config(folder_.Path());
    config.States.NickName.SetValue("Pilot");
    const std::string before = Settings();
    const std::string texts[] = {
        std::string("\0", 1), std::string("a\0b", 3), "\x01", "a\x1F",    "\x0B",
        "\xEF\xBF\xBE",       "\xEF\xBF\xBF",         "\xFF", "\xC0\xAF", "\xED\xA0\x80",
        "\xE2\x82",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_THROW(config.States.NickName.SetValue(text), shared::ConfigWriteError);
        EXPECT_EQ(config.States.NickName.Value(), "Pilot");
        EXPECT_EQ(Settings(), before);
    }
    // The document took nothing either: the next save holds only the new value.
    config.States.Company.SetValue("c");
    AppConfig reloaded(folder_.Path());
    EXPECT_EQ(reloaded.States.NickName.Value(), "Pilot");
}

TEST_F(AppConfigTest, AnAbsentTextIsRefusedBeforeAnythingChanges) {
    AppConfig config(folder_.Path());
    config.States.NickName.SetValue("Pilot");
    const std::string before = Settings();

    EXPECT_THROW(config.States.NickName.SetValue(std::nullopt), shared::ConfigWriteError);
    EXPECT_EQ(config.States.NickName.Value(), "Pilot");
    EXPECT_EQ(Settings(), before);
}

TEST_F(AppConfigTest, AFailedSaveKeepsTheValueTheDocumentAndTheFile) {
    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);
    const std::string before = Settings();

    // The file is made read-only: the save is refused.
    std::filesystem::permissions(config.FilePath, std::filesystem::perms::owner_read);
    EXPECT_THROW(config.Windows.CloseToTray.SetValue(false), shared::ConfigWriteError);
    EXPECT_TRUE(config.Windows.CloseToTray.Value());
    EXPECT_EQ(Settings(), before);
    EXPECT_EQ(FileNamesIn(config.FilePath.parent_path()), std::vector<std::string>{"settings.xml"});
    std::filesystem::permissions(
        config.FilePath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A later save of another item writes nothing of the failed one.
    config.Windows.DarkMode.SetValue(false);
    EXPECT_EQ(Settings(),
              "<root>\r\n  <windows>\r\n    <darkMode>false</darkMode>\r\n  </windows>\r\n</root>");
}

TEST_F(AppConfigTest, AFailedRenameLeavesNoTemporaryFile) {
    AppConfig config(folder_.Path());
    // The settings file's place is taken by a folder that cannot be replaced.
    std::filesystem::remove(config.FilePath);
    std::filesystem::create_directories(config.FilePath / "occupied");

    EXPECT_THROW(config.Windows.DarkMode.SetValue(true), shared::ConfigWriteError);
    EXPECT_FALSE(config.Windows.DarkMode.Value());
    EXPECT_EQ(FileNamesIn(config.FilePath.parent_path()), std::vector<std::string>{"settings.xml"});
}

TEST_F(AppConfigTest, ANewSettingsFileAndItsFoldersAreTheUsersOwn) {
    AppConfig config(folder_.Path());
    EXPECT_EQ(test_support::FileMode(config.FilePath), 0600u);
    for (const char* folder : {"VORLIXAPP", "VORLIXAPP/LUMO", "VORLIXAPP/LUMO/data"}) {
        EXPECT_EQ(test_support::FileMode(folder_ / folder), 0700u) << folder;
    }
}

TEST_F(AppConfigTest, AFolderOfAnotherUserIsRefused) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "handing a folder to another user needs root";
    std::filesystem::create_directories(folder_ / "VORLIXAPP");
    ASSERT_EQ(
        ::chown((folder_ / "VORLIXAPP").c_str(), test_support::kNobody, test_support::kNobody), 0);

    ExpectLoadFailure<platform::PathError>(folder_.Path());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "VORLIXAPP/LUMO"));
}

TEST_F(AppConfigTest, ASettingsFileThatIsALinkHasTheFileItLeadsToSaved) {
    const std::filesystem::path kept = folder_ / "dotfiles" / "settings.xml";
    WriteFileText(kept, "<root></root>");
    std::filesystem::create_directories(File().parent_path());
    std::filesystem::create_symlink(kept, File());

    AppConfig config(folder_.Path());
    config.Windows.DarkMode.SetValue(true);

    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(ReadFileText(kept),
              "<root>\r\n  <windows>\r\n    <darkMode>true</darkMode>\r\n  </windows>\r\n</root>");
    EXPECT_TRUE(AppConfig(folder_.Path()).Windows.DarkMode.Value());
}

// A data folder that other users may write: a link one of them planted on the way to the
// settings file, or at its name, would have the store read and save a file of the user's
// elsewhere.
TEST_F(AppConfigTest, LinksAnotherUserPlantedInAnOpenDataFolderAreNotFollowed) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    const std::filesystem::path file = "VORLIXAPP/LUMO/data/settings.xml";
    const std::string victim = "<root><windows><darkMode>true</darkMode></windows></root>";
    for (const std::filesystem::path& planted :
         {std::filesystem::path("VORLIXAPP"), std::filesystem::path("VORLIXAPP/LUMO"),
          std::filesystem::path("VORLIXAPP/LUMO/data"), file}) {
        SCOPED_TRACE(planted);
        test_support::OpenDataRoot root;
        root.WriteVictim(file, victim);
        root.OpenWayTo(planted);

        // A store made before the link was planted saves nothing through it, and one made after
        // it reads nothing through it.
        AppConfig config(root.Data());
        ASSERT_TRUE(root.PlantLink(test_support::kNobody, planted));
        EXPECT_THROW(config.Windows.CloseToTray.SetValue(false), shared::ConfigWriteError);
        EXPECT_TRUE(config.Windows.CloseToTray.Value());
        EXPECT_THROW(AppConfig{root.Data()}, shared::ConfigFileError);

        EXPECT_EQ(ReadFileText(root.Elsewhere() / file), victim);
        EXPECT_EQ(test_support::FileMode(root.Elsewhere() / file), 0600u);
        EXPECT_EQ(FileNamesIn(root.Elsewhere() / file.parent_path()),
                  std::vector<std::string>{"settings.xml"});
        EXPECT_TRUE(std::filesystem::is_symlink(root.Data() / planted));
    }
}

TEST_F(AppConfigTest, TheUsersOwnLinkInAnOpenDataFolderIsFollowed) {
    test_support::OpenDataRoot root;
    const std::filesystem::path mine = root.Elsewhere() / "mine";
    std::filesystem::create_directory(mine);
    std::filesystem::create_symlink(mine, root.Data() / "VORLIXAPP");

    AppConfig config(root.Data());
    config.Windows.DarkMode.SetValue(true);

    EXPECT_EQ(ReadFileText(mine / "LUMO/data/settings.xml"),
              "<root>\r\n  <windows>\r\n    <darkMode>true</darkMode>\r\n  </windows>\r\n</root>");
    EXPECT_TRUE(AppConfig(root.Data()).Windows.DarkMode.Value());
}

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

TEST_F(AppConfigTest, AFileWithAnotherTopElementReadsDefaultsAndRefusesWrites) {
    WriteSettings("<settings><windows><darkMode>true</darkMode></windows></settings>");
    AppConfig config(folder_.Path());
    EXPECT_FALSE(config.Windows.DarkMode.Value());

    EXPECT_THROW(config.Windows.DarkMode.SetValue(true), shared::ConfigWriteError);
    EXPECT_FALSE(config.Windows.DarkMode.Value());
    EXPECT_EQ(Settings(), "<settings><windows><darkMode>true</darkMode></windows></settings>");
}

}  // namespace
