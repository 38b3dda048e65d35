/*
 * Runs GameConfiguration on a real temporary game folder and a local HUD service, covering the
 * core configuration and the HUD texture. Tests lay out the starting files, get an object from the
 * fixture's Game(), call it and then compare the answer, the files on disk and the log. Checks
 * return a bare bool, so the reason for a failed check can be seen only in the log, while sets
 * also return a message. The logger belongs to the fixture, so objects made one after another in a
 * test write to the same log. Some tests also need a capped address space, a FIFO or root rights
 * to bring about their conditions.
 */
#include "host/game/game_configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/game/core_config_file.h"
#include "host/game/hud_texture_file.h"
#include "host/logging/logger.h"
#include "host/messages/app_configuration_service.h"
#include "tests/host/game/test_hud_service.h"
#include "tests/host/logging/log_lines.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/entity_chain.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using contract::BoolResultDTO;
using test_support::ReadFileText;
using test_support::WriteFileText;

// The clock is fixed so that log lines can be compared whole.
constexpr platform::LocalDateTime kNow{2025, 3, 7, 14, 5, 9};
// The stamp puts the day before the month: day 7 of month 3 is written 07.03, with zeros filled
// in.
constexpr const char* kErrorPrefix =
    "[07.03.2025 14:05:09] [Vorlix_Lumo_WinUI.Services.AppConfigurationService:Error] ";

// Holds the three required values, and is also the base from which ConfiguredWith derives broken
// or changed texts.
const std::string kConfigured =
    "<mainconfig>\n  <settings>\n    <aspect_ratio>0</aspect_ratio>\n"
    "    <hud_match_aspect_ratio>1</hud_match_aspect_ratio>\n"
    "    <multimon_fullscreen_minimize>0</multimon_fullscreen_minimize>\n"
    "  </settings>\n</mainconfig>\n";

// IsSuccess and Value are independent. IsSuccess says that the operation ran without failure,
// Value whether the configuration is in place afterwards, so a restore that worked can give true
// and false.
void ExpectResult(const BoolResultDTO& result, bool isSuccess, bool value,
                  const std::string& message) {
    EXPECT_EQ(result.IsSuccess, isSuccess);
    EXPECT_EQ(result.Value, value);
    EXPECT_EQ(result.Message, message);
}

class GameConfigurationTest : public testing::Test {
protected:
    // The install folder is only named here, not created, so a test decides how much of it exists.
    GameConfigurationTest() : installFolder_(folder_.Path().string() + "/Tarrow") {}

    // The install folder is passed as a callback that reads the fixture's member, so the object
    // must not outlive the fixture. The service address is taken at the moment of this call.
    host::GameConfiguration Game() {
        return host::GameConfiguration(logger_,
                                       {[this] { return installFolder_; }, hud_.ApiBaseUrl(),
                                        [] { return platform::MakeHttpClient(); }});
    }

    // These paths dereference the optional, so a test that resets the install folder must not ask
    // for them.
    fs::path CoreConfig() const { return *installFolder_ + "/MTA/config/coreconfig.xml"; }
    fs::path Hud() const { return *installFolder_ + "/bin/models/hud.txd"; }
    fs::path HudBackup() const { return *installFolder_ + "/bin/models/hud-backup.txd"; }
    std::vector<std::string> LogLines() { return host_test::LogLines(logger_); }

    // Comes first because the install folder and the logger are built from its path. It is also
    // destroyed last, after the logger that writes inside it.
    test_support::TempDirectory folder_{"lumo-game"};
    std::optional<std::string> installFolder_;
    // The log goes to a folder beside the game's, so it does not show up when a test lists the
    // game's files.
    host::Logger<host::AppConfigurationService> logger_{folder_.Path() / "program",
                                                        [] { return kNow; }};
    host_test::TestHudService hud_{"service hud bytes"};
};

TEST_F(GameConfigurationTest, WithoutInstallFolderNothingIsTouchedNorLogged) {
    installFolder_.reset();
    host::GameConfiguration game = Game();
    EXPECT_FALSE(game.GetMtaConfiguration());
    EXPECT_FALSE(game.GetHudConfiguration());
    ExpectResult(game.SetMtaConfiguration(), false, false, "Mta Tarrow not found");
    ExpectResult(game.SetHudConfiguration(true), false, false, "Mta Tarrow not found");
    ExpectResult(game.SetHudConfiguration(false), false, false, "Mta Tarrow not found");
    EXPECT_TRUE(LogLines().empty());
    // Without an install folder the HUD calls give up before they ask the service.
    EXPECT_TRUE(hud_.server.Requests().empty());
}

struct MtaCase {
    const char* name;
    std::optional<std::string> config;  // none: no file
    bool isSuccess;
    bool value;
    std::string message;  // "@" stands for the file's path
    std::size_t logEntries;
};

void PrintTo(const MtaCase& c, std::ostream* os) {
    *os << c.name;
}

class SetMtaConfigurationTest : public GameConfigurationTest,
                                public testing::WithParamInterface<MtaCase> {};

// After a set that failed to read the file, the re-check for Value fails too and logs a second
// entry. This is why two cases expect two entries for one call.
TEST_P(SetMtaConfigurationTest, AnswersAsTheFileAllows) {
    const MtaCase& c = GetParam();
    if (c.config) WriteFileText(CoreConfig(), *c.config);
    // Makes sure the folder exists even when the case has no file, so that the error is about the
    // missing file and not about its folder.
    fs::create_directories(CoreConfig().parent_path());

    // The cases are built before the fixture has its temporary folder, so the path can be filled
    // in only here.
    std::string message = c.message;
    if (const auto at = message.find('@'); at != std::string::npos) {
        message.replace(at, 1, CoreConfig().string());
    }
    ExpectResult(Game().SetMtaConfiguration(), c.isSuccess, c.value, message);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), c.logEntries);
    if (!lines.empty()) {
        // Only the first entry is compared with the returned message. A second one comes from the
        // re-check and is merely counted.
        EXPECT_EQ(lines[0], kErrorPrefix + message);
    }
}

// A file without a settings element is a success with Value false: nothing failed, but nothing
// could be set. In the malformed case the two open tags take 12 and 10 characters, so the text
// ends after column 22 and the error names column 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetMtaConfigurationTest,
    testing::Values(
        MtaCase{"AlreadyConfigured", kConfigured, true, true, "Ok", 0},
        MtaCase{"WithoutMultimonKey",
                "<mainconfig><settings><aspect_ratio>4</aspect_ratio></settings></mainconfig>",
                true, true, "Ok", 0},
        MtaCase{"WithoutSettingsElement", "<mainconfig/>", true, false, "Ok", 0},
        // The failure, then the re-check's own failure.
        MtaCase{"Malformed", "<mainconfig><settings>", false, false,
                "The file '@' is not valid XML: no element found at line 1, column 23.", 2},
        MtaCase{"Missing", std::nullopt, false, false, "Could not find file '@'.", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Each state lacks the required keys, so each set backs it up and then saves a changed file. The
// next write replaces that result, so the backups hold the texts written here and not the
// configured ones.
TEST_F(GameConfigurationTest, ThreeSetsLeaveTheThreeEarlierStatesAsBackups) {
    const std::string states[] = {"<mainconfig><settings><n>1</n></settings></mainconfig>",
                                  "<mainconfig><settings><n>2</n></settings></mainconfig>",
                                  "<mainconfig><settings><n>3</n></settings></mainconfig>"};
    host::GameConfiguration game = Game();
    for (const std::string& state : states) {
        WriteFileText(CoreConfig(), state);
        ExpectResult(game.SetMtaConfiguration(), true, true, "Ok");
    }
    const std::string config = *installFolder_ + "/MTA/config/";
    // The newest backup is the third state. The first moved to number 1 when the second was backed
    // up, and the second to number 2 after that.
    EXPECT_EQ(ReadFileText(config + "coreconfig-backup.xml"), states[2]);
    EXPECT_EQ(ReadFileText(config + "coreconfig-backup(1).xml"), states[0]);
    EXPECT_EQ(ReadFileText(config + "coreconfig-backup(2).xml"), states[1]);
    EXPECT_TRUE(game.GetMtaConfiguration());
}

TEST_F(GameConfigurationTest, AConfigurationFileMadeReadOnlyIsRefusedAndKeptAsItIs) {
    const std::string unconfigured =
        "<mainconfig><settings><aspect_ratio>4</aspect_ratio></settings></mainconfig>";
    WriteFileText(CoreConfig(), unconfigured);
    // Replacing a file by a rename needs write permission on its folder, not on the file, so this
    // mode alone would not stop such a save. The refusal is expected all the same.
    fs::permissions(CoreConfig(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const std::string message = "Access to the path '" + CoreConfig().string() + "' is denied.";
    ExpectResult(Game().SetMtaConfiguration(), false, false, message);

    EXPECT_EQ(ReadFileText(CoreConfig()), unconfigured);
    // The mode must survive too: a file that was replaced and then filled with the old text could
    // come back with another one.
    EXPECT_EQ(test_support::FileMode(CoreConfig()), 0444u);
    // The backup made before the save stays, as after any failure.
    EXPECT_EQ(ReadFileText(*installFolder_ + "/MTA/config/coreconfig-backup.xml"), unconfigured);
    // The exact list also shows that the refused save left no temporary file.
    EXPECT_EQ(test_support::FileNamesIn(CoreConfig().parent_path()),
              (std::vector<std::string>{"coreconfig-backup.xml", "coreconfig.xml"}));
    // There is one entry here, unlike for a malformed file, because the re-check can still read
    // the configuration and simply finds it not set.
    EXPECT_EQ(LogLines(), std::vector<std::string>{kErrorPrefix + message});
}

// The configured file with its first `from` replaced by `to`.
std::string ConfiguredWith(const std::string& from, const std::string& to) {
    std::string text = kConfigured;
    // The searched text must occur in the baseline. If it did not, find would return npos and
    // replace would throw std::out_of_range.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// `depth` elements, each inside the one before.
std::string NestedElements(std::size_t depth) {
    std::string text;
    // The opening tags are written first and the closing ones after them, so a depth of 2 gives
    // <a><a></a></a>.
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
}

struct MalformedCase {
    const char* name;
    std::string config;  // the three keys hold their texts, but the file is not XML
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedConfigurationTest : public GameConfigurationTest,
                                   public testing::WithParamInterface<MalformedCase> {};

// A check reads the file once and has no re-check after it, so one entry is expected where a set
// on a malformed file logs two.
TEST_P(MalformedConfigurationTest, ChecksFalseWithOneLogEntry) {
    WriteFileText(CoreConfig(), GetParam().config);
    EXPECT_FALSE(Game().GetMtaConfiguration());
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The parentheses join the text to the path first. Without them two character pointers would
    // be added, which does not compile. The parser's own words after the prefix are left open.
    const std::string prefix =
        kErrorPrefix + ("The file '" + CoreConfig().string() + "' is not valid XML: ");
    EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
}

// The NUL case passes the length 5 explicitly, since a string built from the bare literal would
// stop at the NUL and be empty. A bare document type is refused even without entities. The last
// case puts 30000 to the chain builder and uses an entity of the chain inside a nick, and still
// has to end in one ordinary error.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfigurationTest,
    testing::Values(MalformedCase{"NotXml", "not xml"},
                    MalformedCase{"TwoRootElements", kConfigured + "<mainconfig/>"},
                    MalformedCase{"TextAfterTheRoot", kConfigured + "text"},
                    MalformedCase{"NulAfterTheRoot", kConfigured + std::string("\0junk", 5)},
                    MalformedCase{"DuplicatedAttribute",
                                  ConfiguredWith("<settings>", "<settings a=\"1\" a=\"2\">")},
                    MalformedCase{"UndefinedEntity",
                                  ConfiguredWith("<settings>", "<settings><nick>&bogus;</nick>")},
                    MalformedCase{"LessThanInAttribute",
                                  ConfiguredWith("<settings>", "<settings a=\"<\">")},
                    MalformedCase{"NestedTooDeep",
                                  ConfiguredWith("<settings>", "<settings>" + NestedElements(300))},
                    MalformedCase{"DocumentType", "<!DOCTYPE mainconfig>\n" + kConfigured},
                    MalformedCase{"EntityChain",
                                  test_support::EntityChainDoctype("mainconfig", 30000) +
                                      ConfiguredWith("<settings>", "<settings><nick>&e0;</nick>")}),
    [](const auto& info) { return std::string(info.param.name); });

struct HudCheckCase {
    const char* name;
    bool withFile;
    int status;
    std::string body;  // "" for the right checksum reply
    bool value;
    std::size_t logEntries;
};

void PrintTo(const HudCheckCase& c, std::ostream* os) {
    *os << c.name;
}

class GetHudConfigurationTest : public GameConfigurationTest,
                                public testing::WithParamInterface<HudCheckCase> {};

TEST_P(GetHudConfigurationTest, MatchesTheFileAgainstTheServicesChecksum) {
    const HudCheckCase& c = GetParam();
    if (c.withFile) WriteFileText(Hud(), hud_.FileBytes());
    // The service gives the right reply unless told otherwise. The status is tested as well as the
    // body because the case with status 503 has an empty body, and would otherwise get the right
    // reply and pass the check.
    if (!c.body.empty() || c.status != 200) hud_.AnswerBody(c.body, c.status);
    EXPECT_EQ(Game().GetHudConfiguration(), c.value);
    EXPECT_EQ(LogLines().size(), c.logEntries);
}

// A missing file, a failure status and a null reply count as a plain no and are not logged. A
// reply without a URL, or one that is not JSON, is a failure and leaves one entry.
INSTANTIATE_TEST_SUITE_P(Cases, GetHudConfigurationTest,
                         testing::Values(HudCheckCase{"TheServicesFile", true, 200, "", true, 0},
                                         HudCheckCase{"NoFile", false, 200, "", false, 0},
                                         HudCheckCase{"FailureStatus", true, 503, "", false, 0},
                                         HudCheckCase{"NullReply", true, 200, "null", false, 0},
                                         HudCheckCase{"ReplyWithoutUrl", true, 200,
                                                      R"({"key":"","checksum":""})", false, 1},
                                         HudCheckCase{"NotJson", true, 200, "<html>", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameConfigurationTest, AServiceOutOfReachChecksFalseWithOneLogEntry) {
    WriteFileText(Hud(), hud_.FileBytes());
    // The matching file is in place, so only the stopped service can make the check false.
    hud_.server.Stop();
    EXPECT_FALSE(Game().GetHudConfiguration());
    EXPECT_EQ(LogLines().size(), 1u);
}

// The service answers correctly here, so the false comes from the file's bytes alone.
TEST_F(GameConfigurationTest, DifferentFileChecksFalse) {
    WriteFileText(Hud(), "original hud bytes");
    EXPECT_FALSE(Game().GetHudConfiguration());
}

struct InstallCase {
    const char* name;
    // Sets the service up to fail in one particular way, and runs before the install starts.
    std::function<void(host_test::TestHudService&)> serve;
    std::string message;
};

void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

class HudInstallFailureTest : public GameConfigurationTest,
                              public testing::WithParamInterface<InstallCase> {};

TEST_P(HudInstallFailureTest, LeavesTheFileAsItWas) {
    WriteFileText(Hud(), "original hud bytes");
    GetParam().serve(hud_);
    ExpectResult(Game().SetHudConfiguration(true), false, false, GetParam().message);
    EXPECT_EQ(ReadFileText(Hud()), "original hud bytes");
    // No backup exists after any of these failures, so a rejected reply or download does not
    // disturb the files and leaves nothing to undo.
    EXPECT_FALSE(fs::exists(HudBackup()));
}

// The cases follow an install from the reply's status and content to the download and its
// checksum, and each step has its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudInstallFailureTest,
    testing::Values(
        InstallCase{"FailureStatus", [](auto& hud) { hud.AnswerBody("", 500); },
                    "Server response error"},
        InstallCase{"NullReply", [](auto& hud) { hud.AnswerBody("null"); }, "Server content error"},
        InstallCase{"WrongChecksum", [](auto& hud) { hud.AnswerChecksum(std::string(64, '0')); },
                    "Checksum failed"},
        InstallCase{"UpperCaseChecksum",
                    [](auto& hud) {
                        // The digits are right and only their case differs, so this fails only if
                        // checksums are compared as exact text.
                        std::string upper = hud.RightChecksum();
                        for (char& c : upper) c = static_cast<char>(std::toupper(c));
                        hud.AnswerChecksum(upper);
                    },
                    "Checksum failed"},
        InstallCase{"DownloadRefused", [](auto& hud) { hud.AnswerFileStatus(404); },
                    "Response status code does not indicate success: 404."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameConfigurationTest, InstallKeepsTheFirstReplacedFileAndRestoreBringsItBack) {
    WriteFileText(Hud(), "original hud bytes");
    host::GameConfiguration game = Game();

    ExpectResult(game.SetHudConfiguration(true), true, true, "Ok");
    // The second install finds the service's file already in place. Backing that up would
    // overwrite the player's original, and the backup compared below shows that it does not.
    ExpectResult(game.SetHudConfiguration(true), true, true, "Ok");
    EXPECT_EQ(ReadFileText(Hud()), hud_.FileBytes());
    EXPECT_EQ(ReadFileText(HudBackup()), "original hud bytes");

    // Value is false because the restored file is not the service's, although the restore itself
    // succeeded.
    ExpectResult(game.SetHudConfiguration(false), true, false, "Ok");
    EXPECT_EQ(ReadFileText(Hud()), "original hud bytes");
    // A restore uses the backup up, so a later install can keep a new original.
    EXPECT_FALSE(fs::exists(HudBackup()));

    // Without a backup a restore changes nothing.
    WriteFileText(Hud(), hud_.FileBytes());
    // Nothing is restored, yet the call succeeds. Value is true because the service's file is
    // still there.
    ExpectResult(game.SetHudConfiguration(false), true, true, "Ok");
    EXPECT_EQ(ReadFileText(Hud()), hud_.FileBytes());
    EXPECT_TRUE(LogLines().empty());
}

// With neither a file to keep nor an earlier backup, the install stops with the error of the
// failed move. The empty folder shows that the new texture and any temporary file are gone as
// well.
TEST_F(GameConfigurationTest, InstallWithoutHudFileOrBackupFailsOnTheMoveAndWritesNothing) {
    fs::create_directories(Hud().parent_path());
    const std::string message = "Could not find file '" + Hud().string() + "'.";
    ExpectResult(Game().SetHudConfiguration(true), false, false, message);
    EXPECT_TRUE(fs::is_empty(Hud().parent_path()));
    EXPECT_EQ(LogLines(), std::vector<std::string>{kErrorPrefix + message});
}

// The player keeps their HUD file elsewhere and links it in. An install keeps that file's bytes in
// the backup and never writes through the link, which it replaces in one step: the game finds a
// HUD file at every moment. A restore brings the player's bytes back.
TEST_F(GameConfigurationTest, AnInstallOverThePlayersOwnLinkKeepsWhatItLeadsTo) {
    const fs::path players = folder_ / "players-hud.txd";
    WriteFileText(players, "player's hud bytes");
    fs::create_directories(Hud().parent_path());
    fs::create_symlink(players, Hud());
    host::GameConfiguration game = Game();

    // Set before the thread starts, so the watcher cannot see false and leave before the install
    // begins.
    std::atomic<bool> installing{true};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
        while (installing) {
            struct stat status {};
            // lstat looks at the name itself and does not follow a link, so what is counted is a
            // moment at which the folder has no entry of that name.
            if (::lstat(Hud().c_str(), &status) != 0) ++missing;
        }
    });
    const BoolResultDTO installed = game.SetHudConfiguration(true);
    // The watcher loops until this is cleared, so it has to come before the join, which would
    // otherwise wait forever.
    installing = false;
    watcher.join();
    // The answer is compared only after the join, because destroying a thread that is still
    // joinable ends the process.
    ExpectResult(installed, true, true, "Ok");
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ReadFileText(players), "player's hud bytes");
    EXPECT_FALSE(fs::is_symlink(Hud()));
    EXPECT_EQ(ReadFileText(Hud()), hud_.FileBytes());
    // The backup holds the bytes the link led to, so a restore does not depend on the player's
    // file still being there.
    EXPECT_EQ(ReadFileText(HudBackup()), "player's hud bytes");

    ExpectResult(game.SetHudConfiguration(false), true, false, "Ok");
    // Only the content is checked after the restore, not whether the name is a link again.
    EXPECT_EQ(ReadFileText(Hud()), "player's hud bytes");
    EXPECT_EQ(ReadFileText(players), "player's hud bytes");
    EXPECT_TRUE(LogLines().empty());
}

// A configuration file past the size that is read of it is not backed up either: no copy of it is
// made, whatever its size on disk.
TEST_F(GameConfigurationTest, AConfigurationFilePastItsSizeIsNotBackedUp) {
    // Allows 1 GiB of growth, four times the size of the file below, so the refusal has to come
    // from the size check and not from running out of memory.
    test_support::LimitAddressSpaceGrowth(std::size_t{1} << 30);
    WriteFileText(CoreConfig(), kConfigured);
    // Growing the file to 256 MiB adds zeros after a valid configuration, and file systems with
    // sparse files store no data for them.
    fs::resize_file(CoreConfig(), std::uintmax_t{256} << 20);
    const std::string message = "The file '" + CoreConfig().string() + "' is larger than " +
                                std::to_string(host::CoreConfigFile::kMaxFileBytes) + " bytes.";
    ExpectResult(Game().SetMtaConfiguration(), false, false, message);
    // The refusal comes before the backup step, unlike for a read-only file, where a backup is
    // left behind.
    EXPECT_EQ(test_support::FileNamesIn(CoreConfig().parent_path()),
              std::vector<std::string>{"coreconfig.xml"});
}

// A shared game folder may hold anything at the files' names: a FIFO nobody writes, or a file
// with a hole of gigabytes. Each check answers at once, as for a file it cannot read.
TEST_F(GameConfigurationTest, GameFilesOfAnotherKindOrPastTheirSizeAreAnsweredAtOnce) {
    test_support::LimitAddressSpaceGrowth(std::size_t{1} << 30);  // half the holes below
    struct Case {
        const char* name;
        fs::path file;
        bool fifo;
        bool hud;
        std::string logged;  // "" when nothing is logged
    };
    const std::string large = "' is larger than ";
    const Case cases[] = {
        {"configuration file that is a FIFO", CoreConfig(), true, false,
         "The file '" + CoreConfig().string() + "' is not a regular file."},
        {"configuration file with a hole of 2 GiB", CoreConfig(), false, false,
         "The file '" + CoreConfig().string() + large +
             std::to_string(host::CoreConfigFile::kMaxFileBytes) + " bytes."},
        {"HUD file with a hole of 2 GiB", Hud(), false, true,
         "The file '" + Hud().string() + large +
             std::to_string(host::HudTextureFile::kMaxFileBytes) + " bytes."},
        {"HUD file that is a FIFO", Hud(), true, true, ""},  // no HUD file to check
    };
    // The log is never cleared between cases, so the expected lines are collected too. After the
    // fourth case there are three, as the HUD FIFO logs nothing.
    std::vector<std::string> logged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.file.parent_path());
        if (c.fifo) {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, and
            // nobody does so here.
            ASSERT_EQ(::mkfifo(c.file.c_str(), 0666), 0);
        } else {
            WriteFileText(c.file, "");
            // Makes a file of 2 GiB without writing its content. Reading it whole would go past
            // the cap set above.
            fs::resize_file(c.file, std::uintmax_t{2} << 30);
        }
        host::GameConfiguration game = Game();
        // The check runs on a thread of its own so that this one can notice when it hangs.
        auto checked = std::async(std::launch::async, [&] {
            return c.hud ? game.GetHudConfiguration() : game.GetMtaConfiguration();
        });
        if (checked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the check is held";
            // Without this both get() and the future's destructor would wait for the blocked
            // thread, and the test run would hang instead of failing.
            if (c.fifo) std::ofstream(c.file).close();  // a writer lets the held open go on
        }
        EXPECT_FALSE(checked.get());
        if (!c.logged.empty()) logged.push_back(kErrorPrefix + c.logged);
        EXPECT_EQ(LogLines(), logged);
        // The next case may use the same path, where mkfifo would fail on an existing file and
        // WriteFileText would open a leftover FIFO.
        fs::remove(c.file);
    }
}

// In a game folder that every user may write, another user put links to folders of the
// player's own in place of the game's folders: nothing is written there, and the player's own
// links still lead where they point.
TEST_F(GameConfigurationTest, AnotherUsersFolderLinksInASharedGameFolderAreRefused) {
    // Giving a link to another user, as lchown does below, is normally reserved to root.
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // Others may enter and list the base folder but not write to it, so the part open to every
    // user begins at the install folder.
    fs::permissions(folder_.Path(), static_cast<fs::perms>(0755));
    const fs::path home = folder_ / "home";  // the player's, closed to others
    const fs::path install = *installFolder_;
    struct Case {
        const char* name;
        // The test runs as root, so owner 0 stands for the player.
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's links", test_support::kNobody, false},
        {"the player's own links", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are built anew for each case. remove_all deletes a link itself and does not
        // follow it, so the links of the previous case do no harm.
        fs::remove_all(home);
        fs::remove_all(install);
        // With 4 in place of 0 the configuration needs a save, so a set has a reason to write.
        const std::string configured = ConfiguredWith("<aspect_ratio>0", "<aspect_ratio>4");
        for (const char* folder : {"bin/models", "MTA/config"}) {
            fs::create_directories(home / folder);
            fs::create_directories(install / folder);
        }
        WriteFileText(home / "bin/models/hud.txd", "player's hud");
        WriteFileText(home / "MTA/config/coreconfig.xml", configured);
        for (const fs::path& folder : {home, home / "bin", home / "MTA"}) {
            // Mode 0700 closes these folders to other users, so someone else could reach them only
            // by having the player's process follow a link.
            fs::permissions(folder, static_cast<fs::perms>(0700));
        }
        for (const fs::path& folder : {install, install / "bin", install / "MTA"}) {
            // Mode 0777 has no sticky bit, so any user may remove or replace entries here,
            // including the folders that become links below.
            fs::permissions(folder, static_cast<fs::perms>(0777));
        }
        for (const char* folder : {"bin/models", "MTA/config"}) {
            // Only the last folder of each path becomes a link. Its parents stay real folders
            // inside the install folder.
            fs::remove_all(install / folder);
            fs::create_symlink(home / folder, install / folder);
            // lchown changes the owner of the link itself. chown would follow it and give away the
            // player's own folder.
            ASSERT_EQ(::lchown((install / folder).c_str(), c.linkOwner, c.linkOwner), 0);
        }
        host::GameConfiguration game = Game();

        const BoolResultDTO config = game.SetMtaConfiguration();
        const BoolResultDTO hud = game.SetHudConfiguration(true);

        // Links of the player's own are followed, so the results and the backups land in the home
        // folder.
        if (c.followed) {
            ExpectResult(config, true, true, "Ok");
            ExpectResult(hud, true, true, "Ok");
            EXPECT_EQ(ReadFileText(home / "MTA/config/coreconfig-backup.xml"), configured);
            EXPECT_EQ(ReadFileText(home / "bin/models/hud.txd"), hud_.FileBytes());
            EXPECT_EQ(ReadFileText(home / "bin/models/hud-backup.txd"), "player's hud");
            continue;
        }
        // The error names the link that was refused, not the file that would have been opened
        // behind it.
        const auto denied = [&](const char* folder) {
            return "Access to the path '" + (install / folder).string() + "' is denied.";
        };
        ExpectResult(config, false, false, denied("MTA/config"));
        ExpectResult(hud, false, false, denied("bin/models"));
        EXPECT_EQ(ReadFileText(home / "MTA/config/coreconfig.xml"), configured);
        EXPECT_EQ(ReadFileText(home / "bin/models/hud.txd"), "player's hud");
        // Unchanged contents alone would not reveal a new file, so the lists are compared as well:
        // no backup and no temporary file came through the links.
        EXPECT_EQ(test_support::FileNamesIn(home / "MTA/config"),
                  std::vector<std::string>{"coreconfig.xml"});
        EXPECT_EQ(test_support::FileNamesIn(home / "bin/models"),
                  std::vector<std::string>{"hud.txd"});
    }
}

}  // namespace
