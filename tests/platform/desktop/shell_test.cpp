#include "platform/desktop/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_directory.h"

namespace {

// Puts a recording xdg-open first on PATH: it writes the arguments it was given, each ended by
// a NUL, then a marker file saying it has finished.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto script = dir_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\0' \"$@\" > \"$0.args\"\n"
                                 ": > \"$0.done\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::permissions(runtime_.Path(), std::filesystem::perms::owner_all);
    }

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
        std::filesystem::remove(done);
        return arguments;
    }

    test_support::TempDirectory dir_{"lumo-shell"};
    test_support::TempDirectory runtime_{"lumo-shell-runtime"};
    test_support::ScopedVariable path_{"PATH", dir_.Path().string()};
    test_support::ScopedVariable runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
    std::unique_ptr<platform::IShell> shell_ = platform::MakeShell();
};

TEST_F(ShellTest, TargetReachesTheHandlerAsOneUnchangedArgument) {
    struct Case {
        std::string target;
        std::string argument;
    };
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

// The handler gets no descriptor of this process beyond the standard three, not even one that a
// library of this process left open across programs it starts.
TEST_F(ShellTest, TheHandlerGetsNoDescriptorOfThisProcess) {
    const int inherited = ::fcntl(STDERR_FILENO, F_DUPFD, 50);  // without close-on-exec
    ASSERT_GE(inherited, 50);
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n"
                                        "if [ -e /proc/$$/fd/"
                                     << inherited
                                     << " ]; then printf 'open\\0'; else printf 'closed\\0'; fi"
                                        " > \"$0.args\"\n"
                                        ": > \"$0.done\"\n";
    ASSERT_TRUE(shell_->Open("https://example.test/"));
    EXPECT_EQ(Arguments(), std::vector<std::string>{"closed"});
    ::close(inherited);
}

// The login's address: its code and token may reach nobody but this user.
constexpr const char* kPrivateAddress =
    "https://api.example.test/api/authorize?port=5123&code=a%2Bb%2F%3D&token=x%2By";

TEST_F(ShellTest, APrivateAddressReachesTheBrowserThroughAPageOfTheUsersOwn) {
    auto opening = shell_->OpenPrivately(kPrivateAddress);
    ASSERT_NE(opening, nullptr);

    const std::vector<std::string> arguments = Arguments();
    ASSERT_EQ(arguments.size(), 1u);
    const std::filesystem::path page = arguments[0];
    EXPECT_EQ(arguments[0].find("code"), std::string::npos);
    EXPECT_EQ(page.extension(), ".html");
    struct stat status {};
    ASSERT_EQ(::stat(page.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(test_support::FileMode(page), 0600u);
    EXPECT_EQ(test_support::FileMode(page.parent_path()), 0700u);
    const std::string text = test_support::ReadFileText(page);
    EXPECT_NE(
        text.find(
            "<meta http-equiv=\"refresh\" content=\"0;url=https://api.example.test/api/authorize?"
            "port=5123&amp;code=a%2Bb%2F%3D&amp;token=x%2By\">"),
        std::string::npos)
        << text;

    opening.reset();
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(ShellTest, WithoutAHandlerNoPrivatePageStays) {
    std::filesystem::remove(dir_ / "xdg-open");
    EXPECT_EQ(shell_->OpenPrivately(kPrivateAddress), nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_.Path())) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
}

}  // namespace
