/*
 * Checks how the game's folder is found from the registry file of a Wine prefix. Each test builds
 * a prefix in a temporary folder, writes its system.reg and asks InstallFolder, which gives a path
 * on this system or nothing. Reasons for a failure arrive separately through a callback, so the
 * tests can tell a game that is simply not installed, which is silent, from a registry or prefix
 * that cannot be used, which reports one problem. The later tests make the file or the prefix
 * hostile to reading: other file kinds, a huge size, other owners.
 */
#include "platform/wine/game_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>

#include "tests/support/address_space_limit.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
// The file itself doubles each backslash, and C++ doubles it again, so four here stand for one in
// the key's name.
constexpr const char* kKeyLine =
    "[Software\\\\Wow6432Node\\\\Multi Theft Auto: Tarrow All\\\\1.6] "
    "1700000000\n#time=1da0c4e1f2b3c4d\n";

// A Wine prefix in a temporary folder: drive C: is its drive_c folder, which holds the game
// folders the cases name.
class WinePrefix {
public:
    WinePrefix() {
        fs::create_directories(root_ / "dosdevices");
        // The link is relative to dosdevices, so it leads to the drive_c beside that folder
        // wherever the temporary folder is.
        fs::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
        fs::create_directories(root_ / "drive_c" / "Games" / "MTA Tarrow");
        fs::create_directories(root_ / "drive_c" / "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B" /
                               "MTA");  // "Игры"
    }
    const fs::path& Path() const { return root_.Path(); }
    // Canonical, because the folder found is expected with its links resolved, and the temporary
    // folder may itself be reached through one.
    fs::path DriveC() const { return fs::canonical(root_ / "drive_c"); }
    void WriteSystemReg(const std::string& content) const {
        std::ofstream(root_ / "system.reg", std::ios::binary) << content;
    }

private:
    test_support::TempDirectory root_{"lumo-prefix"};
};

struct Reading {
    std::optional<std::string> Folder;
    std::vector<std::string> Problems;
};

// Asks once and gathers each problem reported on the way. The callback refers to the local
// reading, so the install must not outlive this call.
Reading Read(const fs::path& prefix) {
    Reading reading;
    auto install = platform::MakeGameInstall(
        prefix, [&](const std::string& problem) { reading.Problems.push_back(problem); });
    reading.Folder = install->InstallFolder();
    return reading;
}

// With neither Expected nor Problem a case means that the game is not installed: no folder, and
// nothing reported.
struct Case {
    const char* Name;
    std::string SystemReg;
    std::optional<std::string> Expected;  // below drive_c
    const char* Problem;                  // part of the one problem reported, or none
};

class GameInstallCases : public ::testing::TestWithParam<Case> {};

TEST_P(GameInstallCases, ReadsTheFolderFromTheRegistryOfThePrefix) {
    const Case& c = GetParam();
    WinePrefix prefix;
    prefix.WriteSystemReg(c.SystemReg);
    auto reading = Read(prefix.Path());
    if (c.Expected) {
        EXPECT_EQ(reading.Folder, (prefix.DriveC() / *c.Expected).string());
    } else {
        EXPECT_EQ(reading.Folder, std::nullopt);
    }
    if (c.Problem) {
        // ElementsAre with one matcher also demands that there is exactly one problem, so a
        // failure reported twice does not pass.
        EXPECT_THAT(reading.Problems, ::testing::ElementsAre(::testing::HasSubstr(c.Problem)));
    } else {
        EXPECT_THAT(reading.Problems, ::testing::IsEmpty());
    }
}

// Ends inside the game's key, so a value added after it belongs to that key until another key line
// begins.
const std::string kValuePrefix = std::string(kHeader) + kKeyLine;

INSTANTIATE_TEST_SUITE_P(
    SystemReg, GameInstallCases,
    ::testing::Values(
        Case{"Present", kValuePrefix + "\"Last Run Location\"=\"C:\\\\Games\\\\MTA Tarrow\"\n",
             "Games/MTA Tarrow", nullptr},
        Case{"NamesMatchWithoutRegardToCase",
             std::string(kHeader) +
                 "[SOFTWARE\\\\WOW6432Node\\\\multi theft auto: tarrow all\\\\1.6] 1\n"
                 "\"last run location\"=\"c:\\\\GAMES\\\\mta tarrow\\\\\"\n",
             "Games/MTA Tarrow", nullptr},
        Case{"EscapedCharacters",
             kValuePrefix + "\"Other\"=\"a \\\"quoted\\\" ] text\"\n"
                            "\"Last Run Location\"=\"C:\\\\\\x0418\\x0433\\x0440\\x044b\\\\MTA\"\n",
             "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B/MTA", nullptr},
        Case{"ExpandableString",
             kValuePrefix + "\"Last Run Location\"=str(2):\"C:\\\\Games\\\\MTA Tarrow\"\n",
             "Games/MTA Tarrow", nullptr},
        Case{"KeyMissing",
             std::string(kHeader) + "[Software\\\\Wine] 1\n\"Last Run Location\"=\"C:\\\\Games\"\n",
             std::nullopt, nullptr},
        Case{"ValueMissing", kValuePrefix + "\"Version\"=\"1.6\"\n", std::nullopt, nullptr},
        Case{"ValueInAnotherKeyAfterward",
             kValuePrefix + "\n[Software\\\\Other] 1\n\"Last Run Location\"=\"C:\\\\Games\"\n",
             std::nullopt, nullptr},
        Case{"NotAWineRegistry", "REGEDIT4\n", std::nullopt, "line 1"},
        Case{"EmptyFile", "", std::nullopt, "empty"},
        Case{"KeyNameNotClosed", std::string(kHeader) + "[Software\\\\Wow6432Node\n", std::nullopt,
             "line 6"},
        Case{"ValueNotClosed", kValuePrefix + "\"Last Run Location\"=\"C:\\\\Games\n", std::nullopt,
             "closing quote"},
        Case{"ValueIsANumber", kValuePrefix + "\"Last Run Location\"=dword:00000001\n",
             std::nullopt, "not text"},
        Case{"DriveNotMapped", kValuePrefix + "\"Last Run Location\"=\"D:\\\\Games\"\n",
             std::nullopt, "no drive D:"},
        Case{"NotADrivePath", kValuePrefix + "\"Last Run Location\"=\"Games\"\n", std::nullopt,
             "not a path on a drive"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GameInstall, NoPrefixOrNoRegistryFileMeansNoFolderWithoutAProblem) {
    // The prefix is made without a system.reg, which is the first of the two quiet cases.
    WinePrefix prefix;
    auto withoutFile = Read(prefix.Path());
    EXPECT_EQ(withoutFile.Folder, std::nullopt);
    EXPECT_THAT(withoutFile.Problems, ::testing::IsEmpty());

    auto withoutPrefix = Read(prefix.Path() / "missing");
    EXPECT_EQ(withoutPrefix.Folder, std::nullopt);
    EXPECT_THAT(withoutPrefix.Problems, ::testing::IsEmpty());
}

// The registry file may be anything in a prefix: a FIFO nobody writes, a link to an endless
// device, a file of gigabytes. Each is answered at once as a file that cannot be read.
TEST(GameInstall, ARegistryFileOfAnotherKindOrPastItsSizeIsAnsweredAtOnce) {
    // With 1 GiB of growth allowed, reading the 2 GiB file whole into memory would fail instead of
    // using up the machine.
    test_support::LimitAddressSpaceGrowth(std::size_t{1} << 30);
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        const char* problem;
    };
    // An ordinary open of a FIFO for reading waits until somebody opens it for writing, and
    // /dev/zero never comes to an end, so the kind of file has to be known before its content is
    // read.
    const Case cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a link to an endless device",
         [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "is not a regular file"},
        {"a file with a hole of 2 GiB",
         [](const fs::path& file) {
             std::ofstream(file) << kValuePrefix;
             // Growing the file leaves a hole that takes no disk space. Its start is still valid
             // registry text, so the size alone is the reason to refuse it.
             fs::resize_file(file, std::uintmax_t{2} << 30);
         },
         "is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinePrefix prefix;
        c.make(prefix.Path() / "system.reg");
        // The read runs on its own thread so that one that hangs becomes a failure after 10
        // seconds. The future of std::async waits for its thread when destroyed, so simply
        // returning from the test would hang too.
        auto reading = std::async(std::launch::async, [&] { return Read(prefix.Path()); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read is held";
            std::quick_exit(1);  // the held thread cannot be joined
        }
        const Reading read = reading.get();
        EXPECT_EQ(read.Folder, std::nullopt);
        EXPECT_THAT(read.Problems, ::testing::ElementsAre(::testing::HasSubstr(c.problem)));
    }
}

// Nothing is read from a prefix that another user could change, and a drive link that another
// user may have planted is not followed; the player's own link is.
TEST(GameInstall, APrefixOrDriveLinkThatAnotherUserCouldChangeIsNotUsed) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t nobody = test_support::kNobody;
    const std::string registry = kValuePrefix + "\"Last Run Location\"=\"C:\\\\Games\"\n";
    struct Case {
        const char* name;
        unsigned parentMode;  // of the folder holding the prefix
        uid_t prefixOwner;
        unsigned devicesMode;  // of dosdevices
        uid_t driveLinkOwner;
        const char* problem;  // nullptr when the folder is found
    };
    // The last two cases differ only in who owns the drive link: dosdevices is 0777 in both, the
    // link of another user is refused and the player's own is followed. In the first two the
    // registry is valid as well, so only the folder's mode or the owner of the prefix can be the
    // reason for the refusal.
    const Case cases[] = {
        {"a folder everybody may write holds the prefix", 0777, 0, 0755, 0,
         "which other users may write"},
        {"another user's prefix", 0755, nobody, 0755, nobody, "belongs to another user"},
        {"another user's drive link where everybody may write", 0755, 0, 0777, nobody,
         "maps the drive C: through a link that another user may have planted"},
        {"the player's own drive link there", 0755, 0, 0777, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDirectory parent("lumo-prefix-parent");
        const fs::path prefix = parent / "prefix";
        fs::create_directories(prefix / "dosdevices");
        fs::create_directories(prefix / "drive_c/Games");
        std::ofstream(prefix / "system.reg") << registry;
        fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
        // lchown changes the owner of the link itself; chown would follow it and change drive_c
        // instead.
        ASSERT_EQ(::lchown((prefix / "dosdevices/c:").c_str(), c.driveLinkOwner, c.driveLinkOwner),
                  0);
        // The modes are set outright after the folders are made, since the mask of the process
        // could take bits from a mode given at creation.
        fs::permissions(prefix / "dosdevices", static_cast<fs::perms>(c.devicesMode));
        ASSERT_EQ(::chown(prefix.c_str(), c.prefixOwner, c.prefixOwner), 0);
        fs::permissions(parent.Path(), static_cast<fs::perms>(c.parentMode));
        const Reading read = Read(prefix);
        if (c.problem == nullptr) {
            EXPECT_EQ(read.Folder, (fs::canonical(prefix) / "drive_c/Games").string());
            EXPECT_THAT(read.Problems, ::testing::IsEmpty());
        } else {
            EXPECT_EQ(read.Folder, std::nullopt);
            EXPECT_THAT(read.Problems, ::testing::ElementsAre(::testing::HasSubstr(c.problem)));
        }
    }
}

TEST(GameInstall, FollowsWinePrefixAndReadsAfreshAtEachCall) {
    WinePrefix prefix;
    const char* saved = std::getenv("WINEPREFIX");
    // Copied before setenv, which may make the text that getenv pointed to invalid; afterward the
    // pointer only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("WINEPREFIX", prefix.Path().c_str(), 1);
    auto install = platform::MakeGameInstall();

    // The same install object is asked three times, with no file, then with two different values.
    // An answer remembered from an earlier call would fail the next check.
    EXPECT_EQ(install->InstallFolder(), std::nullopt);
    prefix.WriteSystemReg(kValuePrefix + "\"Last Run Location\"=\"C:\\\\Games\"\n");
    EXPECT_EQ(install->InstallFolder(), (prefix.DriveC() / "Games").string());
    prefix.WriteSystemReg(kValuePrefix + "\"Last Run Location\"=\"C:\\\\Games\\\\MTA Tarrow\"\n");
    EXPECT_EQ(install->InstallFolder(), (prefix.DriveC() / "Games" / "MTA Tarrow").string());

    if (saved)
        setenv("WINEPREFIX", keep.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
}

}  // namespace
