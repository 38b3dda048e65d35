#include "shared/keys/key_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/shared/keys/fake_input_devices.h"
#include "tests/support/temp_directory.h"

namespace {

using namespace std::chrono_literals;
using shared::KeyListener;

constexpr platform::WindowId kGame = 1, kOverlay = 2, kOther = 3;
constexpr int kLeftAlt = 56, kLeftCtrl = 29, kSlash = 53, kComma = 51, kN = 49;

class KeyListenerTest : public ::testing::Test {
protected:
    KeyListenerTest() {
        shared::KeyWorkerAbstract::IsBinding = false;
        devices_.Foreground->Set(kGame);
        listener_.SubscribeKeyPressed([this](const shared::WebMessageJson& message) {
            std::lock_guard lock(mutex_);
            reports_.push_back(message.Kind + "/" + message.Event + "/" +
                               message.Payload.value_or("(none)"));
        });
    }
    ~KeyListenerTest() override { shared::KeyWorkerAbstract::IsBinding = false; }

    void Start() { listener_.StartListener(kGame, kOverlay, devices_.Keyboard, devices_.Mouse); }
    std::vector<std::string> Reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    test_support::FakeInputDevices devices_;
    KeyListener listener_{config_, devices_.Foreground};
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST_F(KeyListenerTest, ARaisedBindingReachesEverySubscriberAndTheConsole) {
    std::vector<std::string> second;
    listener_.SubscribeKeyPressed(
        [&second](const shared::WebMessageJson& message) { second.push_back(*message.Payload); });
    testing::internal::CaptureStdout();
    Start();
    EXPECT_TRUE(listener_.IsRunning);
    devices_.Keyboard->SetDown({kLeftAlt, kSlash});
    devices_.Keyboard->WaitForMoreReads();
    listener_.IsRunning = false;
    std::this_thread::sleep_for(30ms);  // the loop ends at its next check
    const int reads = devices_.Keyboard->Reads();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(devices_.Keyboard->Reads(), reads);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/overlay"});
    EXPECT_EQ(second, std::vector<std::string>{"overlay"});
    EXPECT_EQ(console, "Key event raised an action: overlay\n");
}

TEST_F(KeyListenerTest, OverTheOverlayOnlyTheOverlayBindingIsReported) {
    devices_.Foreground->Set(kOverlay);
    Start();
    devices_.Keyboard->SetDown({kComma});
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_TRUE(Reports().empty());
    devices_.Keyboard->SetDown({kLeftAlt, kSlash, kComma});
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/overlay"});

    // The comma was held all along: brought to the game it is reported once its hold ends.
    devices_.Foreground->Set(kGame);
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports().size(), 1u);
    std::this_thread::sleep_for(shared::KeyWorkerAbstract::kHoldTime);
    devices_.Keyboard->WaitForMoreReads();
    const auto reports = Reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), "bind/onPress/map"), reports.end());
}

TEST_F(KeyListenerTest, NothingIsPolledForOtherWindowsOrDuringACapture) {
    devices_.Foreground->Set(kOther);
    Start();
    devices_.Keyboard->SetDown({kComma});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(devices_.Keyboard->Reads(), 0);

    shared::KeyWorkerAbstract::IsBinding = true;
    devices_.Foreground->Set(kGame);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(devices_.Keyboard->Reads(), 0);
    EXPECT_TRUE(Reports().empty());

    shared::KeyWorkerAbstract::IsBinding = false;
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/map"});
}

TEST_F(KeyListenerTest, AWindowGivenAsNoneIsNotInFrontWhenNothingIs) {
    // The overlay's window could not be named; no window is in front either.
    devices_.Foreground->Set(0);
    listener_.StartListener(kGame, 0, devices_.Keyboard, devices_.Mouse);
    devices_.Keyboard->SetDown({kLeftAlt, kSlash});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(devices_.Keyboard->Reads(), 0);

    devices_.Foreground->Set(kGame);
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/overlay"});
}

TEST_F(KeyListenerTest, ASecondStartChangesNothing) {
    Start();
    auto otherKeyboard = std::make_shared<test_support::FakeKeyboard>();
    listener_.StartListener(kOther, kOther, otherKeyboard, devices_.Mouse);
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(otherKeyboard->Reads(), 0);

    // A start after IsRunning was cleared takes the new windows and devices.
    listener_.IsRunning = false;
    devices_.Foreground->Set(kOther);
    otherKeyboard->SetDown({kComma});
    listener_.StartListener(kOther, kOverlay, otherKeyboard, devices_.Mouse);
    otherKeyboard->WaitForMoreReads();
    const int oldReads = devices_.Keyboard->Reads();
    otherKeyboard->WaitForMoreReads();
    EXPECT_EQ(devices_.Keyboard->Reads(), oldReads);
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/map"});
}

TEST_F(KeyListenerTest, AStartAfterAStopReturnsWhileTheOldLoopStillCallsASubscriber) {
    // A subscriber that holds the old loop until the test lets it go (or a while passes).
    std::mutex gate;
    std::condition_variable changed;
    bool inCall = false, released = false, returned = false;
    listener_.SubscribeKeyPressed([&](const shared::WebMessageJson&) {
        std::unique_lock lock(gate);
        if (returned) return;
        inCall = true;
        changed.notify_all();
        changed.wait_for(lock, 3s, [&] { return released; });
        returned = true;
    });
    Start();
    devices_.Keyboard->SetDown({kComma});
    {
        std::unique_lock lock(gate);
        changed.wait(lock, [&] { return inCall; });
    }
    listener_.IsRunning = false;

    auto fresh = std::make_shared<test_support::FakeKeyboard>();
    listener_.StartListener(kGame, kOverlay, fresh, devices_.Mouse);
    {
        std::lock_guard lock(gate);
        EXPECT_FALSE(returned);  // the start did not wait for the old loop's subscriber
        released = true;
    }
    changed.notify_all();
    fresh->WaitForMoreReads();
    EXPECT_TRUE(listener_.IsRunning);

    // The old loop ends on its own once its subscriber returns; the new one goes on.
    const int oldReads = devices_.Keyboard->Reads();
    fresh->WaitForMoreReads();
    EXPECT_EQ(devices_.Keyboard->Reads(), oldReads);
}

TEST_F(KeyListenerTest, ADeviceErrorSilencesTheListenerUntilItIsStartedAgain) {
    Start();
    devices_.Keyboard->FailFromNowOn();
    while (devices_.Keyboard->Reads() == 0) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(devices_.Keyboard->Reads(), 1);  // the loop ended at the error
    EXPECT_TRUE(listener_.IsRunning);

    auto fresh = std::make_shared<test_support::FakeKeyboard>();
    fresh->SetDown({kComma});
    listener_.StartListener(kGame, kOverlay, fresh, devices_.Mouse);  // ignored while IsRunning
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fresh->Reads(), 0);

    listener_.IsRunning = false;
    listener_.StartListener(kGame, kOverlay, fresh, devices_.Mouse);
    fresh->WaitForMoreReads();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/map"});
}

TEST_F(KeyListenerTest, ExtraModifiersDoNotPreventAMatch) {
    auto overlay = std::make_shared<contract::KeyEvent>();
    overlay->Action = "overlay";
    overlay->Bind = std::make_shared<contract::KeyBind>();
    overlay->Bind->IsAlt = true;
    overlay->Bind->IsCtrl = true;
    overlay->Bind->Key = kN;
    config_.Binds.Overlay.SetValue(overlay);

    Start();
    devices_.Keyboard->SetDown({kLeftCtrl, kLeftAlt, kN});
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"bind/onPress/overlay", "bind/onPress/routeAdvisor"}));
}

TEST_F(KeyListenerTest, ButtonBindingsAreRaisedByTheMouse) {
    auto counter = std::make_shared<contract::KeyEvent>();
    counter->Action = "counter";
    counter->Bind = std::make_shared<contract::KeyBind>();
    counter->Bind->MouseKey = 1;
    config_.Binds.Counter.SetValue(counter);

    Start();
    devices_.Mouse->SetDown({1});
    devices_.Keyboard->WaitForMoreReads();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/counter"});
}

}  // namespace
