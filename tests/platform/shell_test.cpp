/*
 * Checks that a target given to Open arrives at the desktop's handler as one argument, with
 * nothing split or expanded on the way. A script stands in for xdg-open and records what it was
 * given. Arguments polls for the script's marker file before it reads the recording, so a handler
 * that is still running is not read half way.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_directory.h"

namespace {

// Puts a recording xdg-open first on PATH: it writes the arguments it was given, each ended by
// a NUL, then a marker file saying it has finished.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        const auto script = dir_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\0' \"$@\" > \"$0.args\"\n"
                                 ": > \"$0.done\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The folder becomes the whole PATH, so the script has to get by with what /bin/sh has
        // built in, and once the script is removed no real xdg-open can be found instead.
        setenv("PATH", dir_.Path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    // The arguments the fake received, once it has finished (empty if it never ran).
    std::vector<std::string> Arguments() {
        const auto done = dir_ / "xdg-open.done";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream in(dir_ / "xdg-open.args", std::ios::binary);
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
        // Without this the next case would see the old marker and could read the arguments of the
        // run before it.
        std::filesystem::remove(done);
        return arguments;
    }

    test_support::TempDirectory dir_{"lumo-shell"};
    std::string savedPath_;
    // Made before SetUp changes PATH, so the tests pass only if the handler is looked up when Open
    // is called.
    std::unique_ptr<platform::IShell> shell_ = platform::MakeShell();
};

TEST_F(ShellTest, TargetReachesTheHandlerAsOneUnchangedArgument) {
    struct Case {
        std::string target;
        std::string argument;
    };
    // Shell characters must come through untouched; only a target that starts with a dash changes,
    // to "./--version", which the handler cannot take for an option.
    const std::vector<Case> cases = {
        {"https://api.example.test/api/authorize?port=5123&code=a+b/c==&token=x%2By",
         "https://api.example.test/api/authorize?port=5123&code=a+b/c==&token=x%2By"},
        {"https://x.test/?q=1; touch pwned $(id) `id` | cat > out \"'",
         "https://x.test/?q=1; touch pwned $(id) `id` | cat > out \"'"},
        {"/home/player/My Routes/it's here", "/home/player/My Routes/it's here"},
        {"--version", "./--version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(shell_->Open(c.target));
        EXPECT_EQ(Arguments(), std::vector<std::string>{c.argument});
    }
}

TEST_F(ShellTest, NothingIsStartedWithoutAHandlerOrATarget) {
    EXPECT_FALSE(shell_->Open(""));
    std::filesystem::remove(dir_ / "xdg-open");
    EXPECT_FALSE(shell_->Open("https://example.test/"));
}

}  // namespace
