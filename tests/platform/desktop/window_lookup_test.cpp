#include "platform/desktop/window_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/processes/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_display.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

class WindowLookup : public ::testing::Test {
protected:
    test_support::PrivateDisplay display_;
    test_support::FakeGameFolder folder_;
    std::unique_ptr<platform::IWindowLookup> lookup_ = platform::MakeWindowLookup();
};

TEST_F(WindowLookup, FindsTheWindowThatNamesTheProcessAndForgetsItWhenTheProcessEnds) {
    auto game = folder_.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    int pid = test_support::AnnouncedPid(*game);
    platform::WindowId window = test_support::AnnouncedWindow(*game).Id;

    EXPECT_EQ(lookup_->MainWindow(pid), window);
    game->KillGroup();
    // The server drops the window once it notices the client is gone, shortly after the kill.
    EXPECT_TRUE(test_support::WaitUntil([&] { return lookup_->MainWindow(pid) == 0u; }, 5s));
}

TEST_F(WindowLookup, NoWindowForAProcessWithoutOne) {
    auto game = folder_.StartDirectly("gta_sa.exe", {});
    EXPECT_EQ(lookup_->MainWindow(test_support::AnnouncedPid(*game)), 0u);
}

TEST(WindowLookupWithoutDesktop, AnswersNoWindow) {
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":987", 1);  // no server there
    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(platform::CurrentProcessId()), 0u);
    if (saved) setenv("DISPLAY", keep.c_str(), 1); else unsetenv("DISPLAY");
}

}  // namespace
