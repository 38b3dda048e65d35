// The overlay's key-listener start on a real X desktop: devices opened, the game's window and
// the overlay's window handed over in that order, and the running flag cleared again.
#include "host/overlay/overlay_key_listener.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/support/temp_directory.h"
#include "tests/support/test_desktop.h"

namespace {

using namespace std::chrono_literals;

class OverlayKeyListenerTest : public ::testing::Test {
protected:
    OverlayKeyListenerTest() {
        shared::KeyWorkerAbstract::IsBinding = false;
        listener_.SubscribeKeyPressed([this](const shared::WebMessageJson& message) {
            std::lock_guard lock(mutex_);
            reports_.push_back(message.Payload.value_or(""));
        });
    }

    std::vector<std::string> WaitForReports(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (reports_.size() >= count) break;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex_);
        return reports_;
    }

    test_support::TestDesktop desktop_;
    const platform::WindowId game_ = desktop_.CreateWindow();
    const platform::WindowId overlay_ = desktop_.CreateWindow();
    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    shared::KeyListener listener_{config_, platform::OpenForegroundWindow()};
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST_F(OverlayKeyListenerTest, StartsTheListenerForTheGameAndTheOverlayAndClearsItsFlag) {
    host::OverlayKeyListener overlayListener(listener_);
    overlayListener.StartListener(static_cast<std::int64_t>(game_),
                                  static_cast<std::int64_t>(overlay_));
    EXPECT_TRUE(listener_.IsRunning);

    desktop_.Focus(game_);  // in the game every binding counts: the comma raises "map"
    desktop_.Press(XK_comma);
    EXPECT_EQ(WaitForReports(1), std::vector<std::string>{"map"});
    desktop_.Release(XK_comma);

    overlayListener.ClearRunning();
    EXPECT_FALSE(listener_.IsRunning);
}

}  // namespace
