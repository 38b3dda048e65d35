/*
 * Checks how the data folder is chosen from XDG_DATA_HOME, HOME and the account entry, which
 * program folders lie below it, and how CreatePrivateFolders makes them. The environment tests set
 * their variables before asking, since the answer follows the values of the moment. The folder
 * tests work below a temporary root, and those that need a second user are skipped unless run as
 * root.
 */
#include "platform/files/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

using test_support::ScopedVariable;

TEST(Paths, ProgramDirectoryHoldsTheRunningExecutable) {
    auto dir = platform::ProgramDirectory();
    // Tied to the name of the test executable, so renaming that build target means changing this
    // line too.
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_paths_test"));
}

TEST(Paths, LocalApplicationDataFollowsXdgDataHome) {
    ScopedVariable data("XDG_DATA_HOME", "/tmp/xdg-data");
    // Set from the start to show that an absolute XDG_DATA_HOME wins over it; it counts only once
    // that variable is relative.
    ScopedVariable home("HOME", "/home/player");
    EXPECT_EQ(platform::LocalApplicationData(), "/tmp/xdg-data");
    ::setenv("XDG_DATA_HOME", "relative/ignored",
             1);  // relative paths are ignored, as the XDG base directory rules say
    EXPECT_EQ(platform::LocalApplicationData(), "/home/player/.local/share");
}

TEST(Paths, WithoutHomeTheAccountsHomeFolderIsTaken) {
    // With both variables gone, the account entry of the effective user is the one source left.
    ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    ScopedVariable home("HOME", std::nullopt);
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(platform::LocalApplicationData(), fs::path(account->pw_dir) / ".local" / "share");
}

TEST(Paths, WithoutHomeAndWithoutAnAccountThereIsNoDataFolder) {
    if (!test_support::RunsAsRoot())
        GTEST_SKIP() << "acting as a user without an account needs root";
    // The test rests on this id having no account, so it is looked up first and the test is
    // skipped if one exists.
    constexpr uid_t kNoAccount = 4'242'424;
    if (::getpwuid(kNoAccount) != nullptr)
        GTEST_SKIP() << "the user " << kNoAccount << " has an account here";

    // The result tells the outcomes apart: 0 for a PathError that mentions the home folder, 1 for
    // no exception, 2 for a PathError with other text.
    const int result = test_support::RunAsUser(kNoAccount, [] {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        try {
            platform::LocalApplicationData();
            return 1;
        } catch (const platform::PathError& error) {
            return std::string(error.what()).find("home folder") != std::string::npos ? 0 : 2;
        }
    });
    EXPECT_EQ(result, 0);
}

TEST(Paths, RoutesAndLogsLieInTheUsersOwnFolderBesideTheSettings) {
    ScopedVariable data("XDG_DATA_HOME", "/tmp/xdg-data");
    const fs::path user = platform::UserProgramFolder(platform::LocalApplicationData());
    EXPECT_EQ(user, "/tmp/xdg-data/VORLIXAPP/LUMO");
    EXPECT_EQ(platform::RoutesFolder(platform::LocalApplicationData()), user / "data" / "routes");
    EXPECT_EQ(platform::LogsFolder(platform::LocalApplicationData()), user / "logs");
}

class PrivateFoldersTest : public ::testing::Test {
protected:
    test_support::TempDirectory root_{"lumo-paths"};
    // Not created here, so the first test also covers making the data folder itself and its parent
    // .local.
    fs::path data_ = root_ / ".local" / "share";
};

TEST_F(PrivateFoldersTest, MissingFoldersAreMadeForThisUserOnly) {
    platform::CreatePrivateFolders(data_, data_ / "VORLIXAPP/LUMO/data");

    for (const fs::path& folder : {root_ / ".local", data_, data_ / "VORLIXAPP",
                                   data_ / "VORLIXAPP/LUMO", data_ / "VORLIXAPP/LUMO/data"}) {
        EXPECT_EQ(test_support::FileMode(folder), 0700u) << folder;
    }
    // Folders of this user's that exist already are taken as they are.
    fs::permissions(data_ / "VORLIXAPP", static_cast<fs::perms>(0755));
    // Only packages is new in this call, so it gets 0700 while the parent keeps the 0755 set
    // above.
    platform::CreatePrivateFolders(data_, data_ / "VORLIXAPP/LUMO/packages");
    EXPECT_EQ(test_support::FileMode(data_ / "VORLIXAPP"), 0755u);
    EXPECT_EQ(test_support::FileMode(data_ / "VORLIXAPP/LUMO/packages"), 0700u);
    // The data folder itself is accepted as the target, even though nothing lies between the two.
    platform::CreatePrivateFolders(data_, data_);
}

TEST_F(PrivateFoldersTest, AFolderOfAnotherUserIsRefused) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "handing a folder to another user needs root";
    // The first round gives away the data folder, the second only the folder below it, so both the
    // starting point and a folder on the way are checked.
    for (const fs::path& folder : {data_, data_ / "VORLIXAPP"}) {
        SCOPED_TRACE(folder);
        // Clears the previous round, which left the data folder owned by the other user.
        fs::remove_all(data_);
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), test_support::kNobody, test_support::kNobody), 0);
        EXPECT_THROW(platform::CreatePrivateFolders(data_, data_ / "VORLIXAPP/LUMO/data"),
                     platform::PathError);
        // The refusal comes before anything is made below the foreign folder.
        EXPECT_FALSE(fs::exists(data_ / "VORLIXAPP/LUMO"));
    }
}

TEST_F(PrivateFoldersTest, AFileInTheWayOrAFolderOutsideTheRootIsRefused) {
    test_support::WriteFileText(data_ / "VORLIXAPP", "a file");
    EXPECT_THROW(platform::CreatePrivateFolders(data_, data_ / "VORLIXAPP/LUMO"),
                 platform::PathError);
    // This folder lies beside .local and not below the data folder, so it is refused although this
    // user could create it.
    EXPECT_THROW(platform::CreatePrivateFolders(data_, root_ / "elsewhere"), platform::PathError);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

}  // namespace
