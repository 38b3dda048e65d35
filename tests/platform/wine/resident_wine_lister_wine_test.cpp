// Our listers under real Wine in a prefix of the test's own, whose Wine server, unlike the shared
// test prefix's, is not kept up: as in a user's prefix, it ends a few seconds after the prefix's
// last program. A lister never counts another of ours as a program that keeps it up, so two of
// them in one prefix end with its last program, and so does the prefix's server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/wine/wine_process_list.h"
#include "tests/support/private_wine_prefix.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_detail::kProcessListerFile;
using platform::linux_detail::ListWindowsProcesses;
using platform::linux_detail::WindowsProcess;
using platform::linux_detail::WineSetup;

// Our listers of the prefix (our children: each runs as the loader this process started).
std::vector<int> ListersOf(const test_support::PrivateWinePrefix& prefix) {
    auto listers = test_support::ChildrenWith(kProcessListerFile);
    std::erase_if(listers, [&](int pid) {
        auto environment = test_support::EnvironmentOf(pid);
        return std::find(environment.begin(), environment.end(),
                         "WINEPREFIX=" + prefix.Path().string()) == environment.end();
    });
    return listers;
}

std::string Describe(const std::vector<int>& processes) {
    std::string text;
    for (int pid : processes) {
        std::string commandLine = test_support::CommandLineOf(pid);
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        text += "\n  " + std::to_string(pid) + ": " + commandLine;
    }
    return text;
}

// Two listers in the prefix, one per loader file (Wine as found in PATH, and a wrapper that
// runs it, as a game's own WINELOADER may be): each is a helper of ours to the other. Once the
// prefix's one real program ends, no process of the prefix is left: not the listers, not Wine's
// own programs and not its server. The program's name holds the escape character and what an
// escaped line end looks like; the listers show it as it is.
TEST(ResidentListersUnderWine, ListersOfOursEndWithTheLastProgramOfTheirPrefixAndSoDoesItsServer) {
    test_support::TestWine();
    test_support::PrivateWinePrefix prefix;
    test_support::WineGameFolder folder;
    folder.RunIn(prefix.Path());
    const std::string programFile = "100% sure %0Aend.exe";
    auto programPath = folder.AddProgram(programFile, "Multi Theft Auto.exe");
    auto program = folder.Start(programFile, {"--game", "missing.exe"});
    program->Control.Expect("error start");

    test_support::TempDirectory loaders("lumo-wine-loader");
    const fs::path wrapper = test_support::WineLoaderWrapper(loaders.Path());

    const std::string programWindowsPath = test_support::WindowsPathOf(programPath);
    for (const std::string& loader : {std::string("wine"), wrapper.string()}) {
        std::string why;
        auto list = ListWindowsProcesses(WineSetup{prefix.Path(), loader}, {}, &why);
        ASSERT_TRUE(list.has_value()) << loader << ": " << why;
        EXPECT_TRUE(std::any_of(list->begin(), list->end(), [&](const WindowsProcess& process) {
            return process.ImagePath == programWindowsPath;
        })) << loader;
    }
    ASSERT_EQ(ListersOf(prefix).size(), 2u) << Describe(ListersOf(prefix));

    program->Control.RequestStop();
    EXPECT_TRUE(test_support::WaitUntil([&] { return prefix.Processes().empty(); }, 60s))
        << "still running in the prefix:" << Describe(prefix.Processes());
}

}  // namespace
