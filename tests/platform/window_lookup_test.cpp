/*
 * Checks that the main window of a process is found on an X server of the test's own, using a fake
 * game that reports its process id and window. The answer is 0 when the process has no window, has
 * ended, or no display can be reached.
 */
#include "platform/window_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_x_server.h"

namespace {

using namespace std::chrono_literals;

// Points DISPLAY at `display` while it lives.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& display) {
        // An unset DISPLAY stays apart from an empty one, so the destructor can unset it again.
        if (const char* saved = std::getenv("DISPLAY")) saved_ = saved;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayVariable() {
        if (saved_) setenv("DISPLAY", saved_->c_str(), 1); else unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved_;
};

class WindowLookup : public ::testing::Test {
protected:
    // The order of these members matters: the server gives the display its name, and DISPLAY must
    // point there before the lookup is made. They are destroyed in reverse.
    test_support::PrivateXServer server_;
    DisplayVariable display_{server_.DisplayName()};
    test_support::FakeGameFolder folder_;
    std::unique_ptr<platform::IWindowLookup> lookup_ = platform::MakeWindowLookup();
};

TEST_F(WindowLookup, FindsTheWindowThatNamesTheProcessAndForgetsItWhenTheProcessEnds) {
    auto game = folder_.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    int pid = std::stoi(game->WaitFor("pid", 5s).value());
    auto shown = game->WaitFor("window", 5s);
    ASSERT_TRUE(shown.has_value());
    // The window id is the text before the first space of what the game reported.
    platform::WindowId window = std::stoull(shown->substr(0, shown->find(' ')));

    EXPECT_EQ(lookup_->MainWindow(pid), window);
    game->KillGroup();
    EXPECT_EQ(lookup_->MainWindow(pid), 0u);
}

TEST_F(WindowLookup, NoWindowForAProcessWithoutOne) {
    auto game = folder_.StartDirectly("gta_sa.exe", {});
    int pid = std::stoi(game->WaitFor("pid", 5s).value());
    EXPECT_EQ(lookup_->MainWindow(pid), 0u);
}

TEST(WindowLookupWithoutDesktop, AnswersNoWindow) {
    DisplayVariable nowhere(":987");
    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(platform::CurrentProcessId()), 0u);
}

}  // namespace
