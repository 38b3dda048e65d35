#include "shared/key_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/shared/fake_input_devices.h"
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
        foreground_->Set(kGame);
        listener_.SubscribeKeyPressed([this](const shared::WebMessageJson& message) {
            std::lock_guard lock(mutex_);
            reports_.push_back(message.Kind + "/" + message.Event + "/" +
                               message.Payload.value_or("(none)"));
        });
    }
    ~KeyListenerTest() override { shared::KeyWorkerAbstract::IsBinding = false; }

    void Start() { listener_.StartListener(kGame, kOverlay, keyboard_, mouse_); }
    std::vector<std::string> Reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Waits until the loop has polled the keyboard a few more times.
    void LetItPoll(const std::shared_ptr<test_support::FakeKeyboard>& keyboard) {
        const int reads = keyboard->Reads();
        while (keyboard->Reads() < reads + 3) std::this_thread::sleep_for(2ms);
    }
    void LetItPoll() { LetItPoll(keyboard_); }

    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    std::shared_ptr<test_support::FakeForegroundWindow> foreground_ =
        std::make_shared<test_support::FakeForegroundWindow>();
    std::shared_ptr<test_support::FakeKeyboard> keyboard_ =
        std::make_shared<test_support::FakeKeyboard>();
    std::shared_ptr<test_support::FakeMouse> mouse_ = std::make_shared<test_support::FakeMouse>();
    KeyListener listener_{config_, foreground_};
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
    keyboard_->SetDown({kLeftAlt, kSlash});
    LetItPoll();
    listener_.IsRunning = false;
    std::this_thread::sleep_for(30ms);  // the loop ends at its next check
    const int reads = keyboard_->Reads();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(keyboard_->Reads(), reads);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/overlay"});
    EXPECT_EQ(second, std::vector<std::string>{"overlay"});
    EXPECT_EQ(console, "Key event raised an action: overlay\n");
}

TEST_F(KeyListenerTest, OverTheOverlayOnlyTheOverlayBindingIsReported) {
    foreground_->Set(kOverlay);
    Start();
    keyboard_->SetDown({kComma});
    LetItPoll();
    EXPECT_TRUE(Reports().empty());
    keyboard_->SetDown({kLeftAlt, kSlash, kComma});
    LetItPoll();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/overlay"});

    // The comma was held all along: brought to the game it is reported once its hold ends.
    foreground_->Set(kGame);
    LetItPoll();
    EXPECT_EQ(Reports().size(), 1u);
    std::this_thread::sleep_for(shared::KeyWorkerAbstract::kHoldTime);
    LetItPoll();
    const auto reports = Reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), "bind/onPress/map"), reports.end());
}

TEST_F(KeyListenerTest, NothingIsPolledForOtherWindowsOrDuringACapture) {
    foreground_->Set(kOther);
    Start();
    keyboard_->SetDown({kComma});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keyboard_->Reads(), 0);

    shared::KeyWorkerAbstract::IsBinding = true;
    foreground_->Set(kGame);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keyboard_->Reads(), 0);
    EXPECT_TRUE(Reports().empty());

    shared::KeyWorkerAbstract::IsBinding = false;
    LetItPoll();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/map"});
}

TEST_F(KeyListenerTest, ASecondStartChangesNothing) {
    Start();
    auto otherKeyboard = std::make_shared<test_support::FakeKeyboard>();
    listener_.StartListener(kOther, kOther, otherKeyboard, mouse_);
    LetItPoll();
    EXPECT_EQ(otherKeyboard->Reads(), 0);

    // A start after IsRunning was cleared takes the new windows and devices.
    listener_.IsRunning = false;
    foreground_->Set(kOther);
    otherKeyboard->SetDown({kComma});
    listener_.StartListener(kOther, kOverlay, otherKeyboard, mouse_);
    LetItPoll(otherKeyboard);
    const int oldReads = keyboard_->Reads();
    LetItPoll(otherKeyboard);
    EXPECT_EQ(keyboard_->Reads(), oldReads);
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/map"});
}

TEST_F(KeyListenerTest, ADeviceErrorSilencesTheListenerUntilItIsStartedAgain) {
    Start();
    keyboard_->FailFromNowOn();
    while (keyboard_->Reads() == 0) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(keyboard_->Reads(), 1);  // the loop ended at the error
    EXPECT_TRUE(listener_.IsRunning);

    auto fresh = std::make_shared<test_support::FakeKeyboard>();
    fresh->SetDown({kComma});
    listener_.StartListener(kGame, kOverlay, fresh, mouse_);  // ignored while IsRunning
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fresh->Reads(), 0);

    listener_.IsRunning = false;
    listener_.StartListener(kGame, kOverlay, fresh, mouse_);
    LetItPoll(fresh);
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
    keyboard_->SetDown({kLeftCtrl, kLeftAlt, kN});
    LetItPoll();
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
    mouse_->SetDown({1});
    LetItPoll();
    EXPECT_EQ(Reports(), std::vector<std::string>{"bind/onPress/counter"});
}

}  // namespace
