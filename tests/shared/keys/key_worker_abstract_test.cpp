#include "shared/keys/key_worker_abstract.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/support/temp_directory.h"

namespace {

using shared::KeyWorkerAbstract;
using KeyEventPtr = KeyWorkerAbstract::KeyEventPtr;

platform::KeyboardState Keys(std::initializer_list<int> down) {
    platform::KeyboardState state{};
    for (int code : down) state[static_cast<std::size_t>(code)] = 0x80;
    return state;
}

platform::MouseState Buttons(std::initializer_list<int> down) {
    platform::MouseState state;
    for (int button : down) state.Buttons[static_cast<std::size_t>(button)] = 0x80;
    return state;
}

std::shared_ptr<contract::KeyBind> Bind(bool alt, bool ctrl, bool shift, int key,
                                        std::optional<int> mouseKey = std::nullopt) {
    auto bind = std::make_shared<contract::KeyBind>();
    bind->IsAlt = alt;
    bind->IsCtrl = ctrl;
    bind->IsShift = shift;
    bind->Key = key;
    bind->MouseKey = mouseKey;
    return bind;
}

// A worker whose holds run on a clock the test moves.
class ManualClockWorker final : public KeyWorkerAbstract {
public:
    explicit ManualClockWorker(shared::AppConfig& config) : KeyWorkerAbstract(config, nullptr) {}
    void Advance(std::chrono::milliseconds step) { now_ += step; }

protected:
    Clock::time_point Now() const override { return now_; }

private:
    Clock::time_point now_{};
};

class KeyWorkerTest : public ::testing::Test {
protected:
    KeyWorkerTest() { KeyWorkerAbstract::IsBinding = false; }
    ~KeyWorkerTest() override { KeyWorkerAbstract::IsBinding = false; }

    std::vector<std::string> Raised(const platform::KeyboardState& keys,
                                    const platform::MouseState& buttons = {}) {
        std::vector<std::string> actions;
        for (const KeyEventPtr& keyEvent : worker_.FindRaisedEvents(keys, buttons)) {
            actions.push_back(keyEvent->Action.value_or("(none)"));
        }
        return actions;
    }

    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    ManualClockWorker worker_{config_};
};

TEST_F(KeyWorkerTest, PressedKeyIsTheLowestKeyThatIsNotIgnored) {
    const std::pair<platform::KeyboardState, std::optional<int>> cases[] = {
        {Keys({}), std::nullopt},
        {Keys({42, 184}), std::nullopt},                    // left Shift, right Alt
        {Keys({56, 29, 28, 156, 219, 237}), std::nullopt},  // only ignored keys
        {Keys({30, 48}), 30},                               // A and B
        {Keys({56, 24}), 24},                               // Alt+O
        {Keys({1, 30}), 1},                                 // Escape counts here
        {Keys({255}), 255},
    };
    for (const auto& [keys, expected] : cases) {
        EXPECT_EQ(KeyWorkerAbstract::PressedKey(keys), expected);
    }
    for (int ignored : KeyWorkerAbstract::IgnoredKeys) {
        EXPECT_EQ(KeyWorkerAbstract::PressedKey(Keys({ignored})), std::nullopt) << ignored;
    }
}

TEST(KeyMatching, ACombinationNeedsItsModifiersAndItsKeyOrButton) {
    const auto overlay = Bind(true, false, false, 53);
    const auto map = Bind(false, false, false, 51);
    const auto ctrlShiftF = Bind(false, true, true, 33);
    const auto rightButton = Bind(false, false, false, 0, 1);
    const auto farButton = Bind(false, false, false, 0, 9);
    struct Case {
        const char* name;
        std::shared_ptr<contract::KeyBind> bind;
        platform::KeyboardState keys;
        platform::MouseState buttons;
        bool raised;
    };
    const Case cases[] = {
        {"overlay by right Alt", overlay, Keys({184, 53}), {}, true},
        {"overlay by left Alt", overlay, Keys({56, 53}), {}, true},
        {"overlay with Ctrl too", overlay, Keys({29, 56, 53}), {}, true},
        {"overlay without Alt", overlay, Keys({53}), {}, false},
        {"overlay with Alt only", overlay, Keys({56}), {}, false},
        {"map with Alt too", map, Keys({56, 51}), {}, true},
        {"map alone", map, Keys({51}), {}, true},
        {"Ctrl+Shift+F by right keys", ctrlShiftF, Keys({157, 54, 33}), {}, true},
        {"Ctrl+Shift+F without Shift", ctrlShiftF, Keys({29, 33}), {}, false},
        {"right button with any key", rightButton, Keys({30}), Buttons({1}), true},
        {"right button up", rightButton, Keys({30}), Buttons({0}), false},
        {"a button the mouse lacks", farButton, Keys({}), Buttons({0, 1, 2, 3, 4, 5, 6, 7}), false},
        {"no combination", nullptr, Keys({53, 56}), {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyWorkerAbstract::IsBindRaised(c.keys, c.buttons, c.bind), c.raised) << c.name;
    }
}

TEST_F(KeyWorkerTest, RaisedBindingsComeInTheirFixedOrder) {
    // Alt with slash, comma, N, period and C raises all five default bindings.
    EXPECT_EQ(Raised(Keys({56, 53, 51, 49, 52, 46})),
              (std::vector<std::string>{"overlay", "map", "routeAdvisor", "zoom", "counter"}));
    EXPECT_TRUE(Raised(Keys({56, 53, 51, 49, 52, 46})).empty());  // all held now
}

TEST_F(KeyWorkerTest, AHeldBindingIsRaisedAgainEveryHoldTime) {
    int raises = 0;
    for (auto elapsed = std::chrono::milliseconds(0); elapsed <= std::chrono::seconds(2);
         elapsed += KeyWorkerAbstract::kPollInterval) {
        raises += static_cast<int>(Raised(Keys({51})).size());
        worker_.Advance(KeyWorkerAbstract::kPollInterval);
    }
    EXPECT_EQ(raises, 4);  // at 0, 640, 1280 and 1920 ms

    // Released and pressed again within the hold: nothing until the hold ends.
    worker_.Advance(std::chrono::seconds(1));
    EXPECT_EQ(Raised(Keys({51})), std::vector<std::string>{"map"});
    worker_.Advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(Raised(Keys({})).empty());
    worker_.Advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(Raised(Keys({51})).empty());
    worker_.Advance(std::chrono::milliseconds(240));
    EXPECT_EQ(Raised(Keys({51})), std::vector<std::string>{"map"});
}

TEST_F(KeyWorkerTest, NothingIsRaisedOrHeldWhileACombinationIsCaptured) {
    KeyWorkerAbstract::IsBinding = true;
    EXPECT_TRUE(Raised(Keys({51})).empty());
    EXPECT_FALSE(worker_.IsHeld(config_.Binds.Map.Value()));
    KeyWorkerAbstract::IsBinding = false;
    EXPECT_EQ(Raised(Keys({51})), std::vector<std::string>{"map"});
}

TEST_F(KeyWorkerTest, BindingsWithoutCombinationOrValueAreSkipped) {
    auto noCombination = std::make_shared<contract::KeyEvent>();
    noCombination->Action = "overlay";
    config_.Binds.Overlay.SetValue(noCombination);
    config_.Binds.Map.SetValue(nullptr);
    EXPECT_EQ(Raised(Keys({56, 53, 51, 52})), std::vector<std::string>{"zoom"});
}

TEST_F(KeyWorkerTest, FindEventByKeyGoesByTheStoredAction) {
    EXPECT_EQ(worker_.FindEventByKey("overlay"), &config_.Binds.Overlay);
    EXPECT_EQ(worker_.FindEventByKey("counter"), &config_.Binds.Counter);
    EXPECT_EQ(worker_.FindEventByKey("Overlay"), nullptr);
    EXPECT_EQ(worker_.FindEventByKey("foo"), nullptr);

    auto renamed = std::make_shared<contract::KeyEvent>();
    renamed->Action = "mine";
    renamed->Bind = Bind(false, false, false, 51);
    config_.Binds.Map.SetValue(renamed);
    EXPECT_EQ(worker_.FindEventByKey("map"), nullptr);
    EXPECT_EQ(worker_.FindEventByKey("mine"), &config_.Binds.Map);
}

}  // namespace
