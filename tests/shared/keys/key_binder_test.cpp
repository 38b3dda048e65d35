#include "shared/keys/key_binder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/json/json.h"
#include "shared/settings/config_errors.h"
#include "tests/shared/keys/fake_input_devices.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

using namespace std::chrono_literals;
using shared::KeyBinder;
using KeyEventPtr = shared::KeyWorkerAbstract::KeyEventPtr;

constexpr platform::WindowId kMainWindow = 11;
constexpr platform::WindowId kOtherWindow = 22;

// Key codes.
constexpr int kEscape = 1, kA = 30, kB = 48, kN = 49, kComma = 51, kO = 24;
constexpr int kLeftAlt = 56, kRightAlt = 184, kLeftCtrl = 29, kLeftShift = 42;

class KeyBinderTest : public ::testing::Test {
protected:
    KeyBinderTest() {
        shared::KeyWorkerAbstract::IsBinding = false;
        devices_.Foreground->Set(kMainWindow);
    }
    ~KeyBinderTest() override { shared::KeyWorkerAbstract::IsBinding = false; }

    std::future<KeyEventPtr> Capture(const std::string& action) {
        return binder_.RunBinding(action, kMainWindow, devices_.Keyboard, devices_.Mouse);
    }
    std::string Settings() const { return test_support::ReadFileText(config_.FilePath); }

    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    test_support::FakeInputDevices devices_;
    KeyBinder binder_{config_, devices_.Foreground};
};

TEST_F(KeyBinderTest, AnUnknownBindingIsRefusedAtOnce) {
    auto result = Capture("foo");
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(
        contract::ToJson(result.get()),
        R"({"Action":"NaN","Bind":{"IsAlt":false,"IsCtrl":false,"IsShift":false,"Key":0,"MouseKey":null}})");
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
    EXPECT_EQ(binder_.CurrentAction(), std::nullopt);
    EXPECT_EQ(devices_.Keyboard->Reads(), 0);
}

TEST_F(KeyBinderTest, TheLowestFreeKeyWithItsModifiersIsCapturedAndStored) {
    auto result = Capture("overlay");
    EXPECT_TRUE(shared::KeyWorkerAbstract::IsBinding);
    EXPECT_EQ(binder_.CurrentAction(), "overlay");

    devices_.Keyboard->SetDown({kB, kA, kRightAlt, kLeftShift});
    const KeyEventPtr captured = result.get();

    EXPECT_EQ(
        contract::ToJson(captured),
        R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":true,"Key":30,"MouseKey":null}})");
    EXPECT_EQ(config_.Binds.Overlay.Value(), captured);
    EXPECT_NE(Settings().find(R"(<bind key="overlay">{"Action":"overlay")"), std::string::npos);
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
    EXPECT_EQ(binder_.CurrentAction(), std::nullopt);
}

TEST_F(KeyBinderTest, ModifiersAloneAndTakenCombinationsKeepTheCaptureWaiting) {
    auto result = Capture("overlay");
    for (auto keys :
         {std::initializer_list<int>{kLeftCtrl}, std::initializer_list<int>{kLeftShift, kLeftAlt},
          std::initializer_list<int>{kLeftAlt, kN},  // routeAdvisor's
          std::initializer_list<int>{kComma}}) {     // map's
        devices_.Keyboard->SetDown(keys);
        devices_.Keyboard->WaitForMoreReads();
        EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    }
    // Modifiers must match exactly for a combination to be taken.
    devices_.Keyboard->SetDown({kLeftCtrl, kLeftAlt, kN});
    EXPECT_EQ(
        contract::ToJson(result.get()),
        R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":true,"IsShift":false,"Key":49,"MouseKey":null}})");
}

TEST_F(KeyBinderTest, TheBindingsOwnCombinationIsAcceptedAgain) {
    auto result = Capture("overlay");
    devices_.Keyboard->SetDown({kLeftAlt, 53});
    const KeyEventPtr captured = result.get();
    EXPECT_EQ(captured->Bind->Key, 53);
    EXPECT_TRUE(captured->Bind->IsAlt);
    EXPECT_NE(Settings(), "<root></root>");
}

TEST_F(KeyBinderTest, EscapeOrALostOwnershipEndsWithoutAChange) {
    const KeyEventPtr before = config_.Binds.RouteAdvisor.Value();

    auto escaped = Capture("routeAdvisor");
    devices_.Keyboard->SetDown({kEscape, kO});
    EXPECT_EQ(escaped.get(), before);

    devices_.Keyboard->SetDown({});
    auto cancelled = Capture("routeAdvisor");
    devices_.Keyboard->WaitForMoreReads();
    binder_.SetCurrentAction(std::nullopt);  // what the settings page's "deconstruct" does
    ASSERT_EQ(cancelled.wait_for(100ms), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), before);

    EXPECT_EQ(Settings(), "<root></root>");
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
}

TEST_F(KeyBinderTest, KeysPressedWhileAnotherWindowIsInFrontAreIgnored) {
    devices_.Foreground->Set(kOtherWindow);
    auto result = Capture("overlay");
    devices_.Keyboard->SetDown({kO});
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(devices_.Keyboard->Reads(), 0);

    devices_.Foreground->Set(kMainWindow);
    EXPECT_EQ(result.get()->Bind->Key, kO);
}

TEST_F(KeyBinderTest, ADeviceErrorReachesTheCallerAndLeavesTheFlagsIdle) {
    auto result = Capture("overlay");
    devices_.Keyboard->FailFromNowOn();
    EXPECT_THROW(result.get(), platform::InputDeviceError);
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
    EXPECT_EQ(binder_.CurrentAction(), std::nullopt);
    EXPECT_EQ(Settings(), "<root></root>");
}

TEST_F(KeyBinderTest, AFailedWriteReachesTheCallerAndKeepsTheBinding) {
    const KeyEventPtr before = config_.Binds.Overlay.Value();
    std::filesystem::permissions(config_.FilePath,
                                 std::filesystem::perms::owner_read);  // read-only

    auto result = Capture("overlay");
    devices_.Keyboard->SetDown({kO});
    EXPECT_THROW(result.get(), shared::ConfigWriteError);
    EXPECT_EQ(config_.Binds.Overlay.Value(), before);
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
}

TEST(KeyBinderInUse, OnlyAnotherBindingWithTheSameKeyAndModifiersTakesACombination) {
    auto make = [](const char* action, bool alt, bool ctrl, bool shift, int key) {
        auto keyEvent = std::make_shared<contract::KeyEvent>();
        keyEvent->Action = action;
        keyEvent->Bind = std::make_shared<contract::KeyBind>();
        keyEvent->Bind->IsAlt = alt;
        keyEvent->Bind->IsCtrl = ctrl;
        keyEvent->Bind->IsShift = shift;
        keyEvent->Bind->Key = key;
        return keyEvent;
    };
    const auto current = make("overlay", true, false, false, 53);
    const auto advisor = make("routeAdvisor", true, false, false, 49);
    auto noBind = make("zoom", false, false, false, 0);
    noBind->Bind = nullptr;
    struct Case {
        const char* name;
        KeyEventPtr other;
        KeyEventPtr current;
        bool alt, ctrl, shift;
        int key;
        bool inUse;
    };
    const Case cases[] = {
        {"same combination", advisor, current, true, false, false, 49, true},
        {"an extra modifier", advisor, current, true, true, false, 49, false},
        {"a missing modifier", advisor, current, false, false, false, 49, false},
        {"another key", advisor, current, true, false, false, 50, false},
        {"the binding itself", current, current, true, false, false, 53, false},
        {"other without key", make("map", false, false, false, 0), current, false, false, false, 0,
         false},
        {"other without combination", noBind, current, false, false, false, 0, false},
        {"no other", nullptr, current, true, false, false, 49, false},
        {"no current", advisor, nullptr, true, false, false, 49, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyBinder::IsKeyInUse(c.other, c.current, c.alt, c.ctrl, c.shift, c.key), c.inUse)
            << c.name;
    }
}

}  // namespace
