// The key listener on a real X desktop: key presses through XTest, the keyboard, the mouse and
// the focused window read by the X adapters.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shared/keys/key_listener.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_desktop.h"

namespace {

using namespace std::chrono_literals;

class KeyListenerX11Test : public ::testing::Test {
protected:
    KeyListenerX11Test() {
        shared::KeyWorkerAbstract::IsBinding = false;
        listener_.SubscribeKeyPressed([this](const shared::WebMessageJson& message) {
            std::lock_guard lock(mutex_);
            reports_.push_back(*message.Payload);
        });
        listener_.StartListener(game_, overlay_, platform::OpenKeyboard(), platform::OpenMouse());
    }

    std::vector<std::string> Reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Waits until `count` reports arrived, at most a few seconds.
    std::vector<std::string> WaitForReports(std::size_t count) {
        for (int i = 0; i < 500 && Reports().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return Reports();
    }

    test_support::TestDesktop desktop_;
    const platform::WindowId game_ = desktop_.CreateWindow();
    const platform::WindowId overlay_ = desktop_.CreateWindow();
    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    std::mutex mutex_;
    std::vector<std::string> reports_;
    shared::KeyListener listener_{config_, platform::OpenForegroundWindow()};
};

TEST_F(KeyListenerX11Test, AHeldCommaIsRaisedAboutEveryHoldTime) {
    desktop_.Focus(game_);
    desktop_.Press(XK_comma);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitForReports(1), std::vector<std::string>{"map"});
    std::this_thread::sleep_until(pressed + 1500ms);
    desktop_.Release(XK_comma);
    const auto reports = Reports();
    // Raised at about 0, 640 and 1280 ms.
    EXPECT_GE(reports.size(), 2u);
    EXPECT_LE(reports.size(), 3u);
    EXPECT_EQ(reports, std::vector<std::string>(reports.size(), "map"));
}

TEST_F(KeyListenerX11Test, TheOverlayWindowSeesOnlyTheOverlayBinding) {
    desktop_.Focus(overlay_);
    desktop_.Press(XK_period);  // zoom
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Reports().empty());
    desktop_.Release(XK_period);

    desktop_.Press(XK_Alt_R);
    desktop_.Press(XK_slash);
    EXPECT_EQ(WaitForReports(1), std::vector<std::string>{"overlay"});
}

TEST_F(KeyListenerX11Test, OtherWindowsAndTheMouseButtons) {
    const platform::WindowId other = desktop_.CreateWindow();
    desktop_.Focus(other);
    desktop_.Press(XK_comma);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Reports().empty());
    desktop_.Release(XK_comma);

    auto counter = std::make_shared<contract::KeyEvent>();
    counter->Action = "counter";
    counter->Bind = std::make_shared<contract::KeyBind>();
    counter->Bind->MouseKey = 1;  // the right button
    config_.Binds.Counter.SetValue(counter);
    desktop_.Focus(game_);
    desktop_.PressButton(3);
    EXPECT_EQ(WaitForReports(1), std::vector<std::string>{"counter"});
}

}  // namespace
