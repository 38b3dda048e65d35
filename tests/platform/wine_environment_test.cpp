#include "platform/wine_environment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// A process that waits with the given environment, standing in for the running game.
class WaitingProcess {
public:
    explicit WaitingProcess(std::vector<std::string> environment) {
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()), 0);
        // Until it runs the program, its environment is still ours.
        EXPECT_TRUE(test_support::WaitUntil([&] {
            std::ifstream commandLine("/proc/" + std::to_string(pid_) + "/cmdline");
            std::string first;
            return std::getline(commandLine, first, '\0') && first == program;
        }));
    }
    ~WaitingProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    int Id() const { return pid_; }

private:
    pid_t pid_ = 0;
};

fs::path Executable(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class WineEnvironmentTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"wine-environment-test"};
    const fs::path install_ = folder_ / "install-prefix";
    const fs::path systemWine_ = Executable(folder_ / "wine");
    const fs::path gameLoader_ = Executable(folder_ / "game-wine64");
};

TEST_F(WineEnvironmentTest, TheRunningGamesPrefixAndLoaderComeFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> gameEnvironment;
        fs::path prefix;
        fs::path loader;
    };
    const Case cases[] = {
        {"prefix and loader of the game",
         {"WINEPREFIX=/games/prefix", "WINELOADER=" + gameLoader_.string(), "HOME=/home/player"},
         "/games/prefix", gameLoader_},
        {"the game's home prefix", {"HOME=/home/player"}, "/home/player/.wine", systemWine_},
        {"a loader that is not there",
         {"WINEPREFIX=/games/prefix", "WINELOADER=/no/such/wine64"}, "/games/prefix", systemWine_},
        {"a relative prefix is no prefix", {"WINEPREFIX=games"}, install_, systemWine_},
        {"nothing of Wine", {"PATH=/bin"}, install_, systemWine_},
    };
    auto environments = platform::MakeWineEnvironments(install_, systemWine_.string());
    for (const Case& c : cases) {
        WaitingProcess game(c.gameEnvironment);
        const platform::WineEnvironment found = environments->ForGame(game.Id());
        EXPECT_EQ(found.Prefix, c.prefix) << c.name;
        EXPECT_EQ(found.Loader, c.loader) << c.name;
    }
}

TEST_F(WineEnvironmentTest, WithoutAGameTheInstallsPrefixAndTheSystemsWine) {
    const platform::WineEnvironment found =
        platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(std::nullopt);
    EXPECT_EQ(found.Prefix, install_);
    EXPECT_EQ(found.Loader, systemWine_);
    // A game that is gone leaves the same.
    EXPECT_EQ(platform::MakeWineEnvironments(install_, systemWine_.string())->ForGame(999'999'999).Prefix,
              install_);
}

TEST_F(WineEnvironmentTest, WithoutWineItSaysWhatIsMissing) {
    for (const std::string& missing :
         {std::string("no-such-wine-for-lumo"), (folder_ / "none").string()}) {
        try {
            platform::MakeWineEnvironments(install_, missing)->ForGame(std::nullopt);
            ADD_FAILURE() << "a loader was found for " << missing;
        } catch (const platform::WineMissing& error) {
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

}  // namespace
