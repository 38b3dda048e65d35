// The key binder on a real X desktop: key presses through XTest, the keyboard and the focused
// window read by the X adapters.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/json/json.h"
#include "shared/keys/key_binder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_desktop.h"

namespace {

using namespace std::chrono_literals;
using KeyEventPtr = shared::KeyWorkerAbstract::KeyEventPtr;

class KeyBinderX11Test : public ::testing::Test {
protected:
    KeyBinderX11Test() {
        shared::KeyWorkerAbstract::IsBinding = false;
        desktop_.Focus(mainWindow_);
    }

    std::future<KeyEventPtr> Capture(const std::string& action) {
        return binder_.RunBinding(action, mainWindow_, platform::OpenKeyboard(),
                                  platform::OpenMouse());
    }
    std::string Settings() const { return test_support::ReadFileText(config_.FilePath); }

    test_support::TestDesktop desktop_;
    const platform::WindowId mainWindow_ = desktop_.CreateWindow();
    test_support::TempDirectory folder_;
    shared::AppConfig config_{folder_.Path()};
    shared::KeyBinder binder_{config_, platform::OpenForegroundWindow()};
};

TEST_F(KeyBinderX11Test, AltWithOIsCapturedAndMovesToTheEndOfTheBinds) {
    config_.Binds.Overlay.SetValue(config_.Binds.Overlay.Value());
    config_.Binds.Map.SetValue(config_.Binds.Map.Value());

    auto result = Capture("overlay");
    desktop_.Press(XK_Alt_L);
    desktop_.Press(XK_o);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(
        contract::ToJson(result.get()),
        R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":24,"MouseKey":null}})");
    const std::string settings = Settings();
    EXPECT_LT(settings.find(R"(<bind key="map">)"), settings.find(R"(<bind key="overlay">)"))
        << settings;
}

TEST_F(KeyBinderX11Test, AltWithNIsRefusedWhileCtrlAltNIsAccepted) {
    auto result = Capture("overlay");
    desktop_.Press(XK_Alt_L);
    desktop_.Press(XK_n);
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    desktop_.Press(XK_Control_R);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(
        contract::ToJson(result.get()),
        R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":true,"IsShift":false,"Key":49,"MouseKey":null}})");
}

TEST_F(KeyBinderX11Test, EscapeEndsWithoutAChange) {
    const KeyEventPtr before = config_.Binds.RouteAdvisor.Value();
    auto result = Capture("routeAdvisor");
    desktop_.Press(XK_Escape);
    desktop_.Press(XK_b);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), before);
    EXPECT_EQ(Settings(), "<root></root>");
}

TEST_F(KeyBinderX11Test, KeysPressedInAnotherWindowAreIgnored) {
    const platform::WindowId other = desktop_.CreateWindow();
    desktop_.Focus(other);
    auto result = Capture("overlay");
    desktop_.Press(XK_o);
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    desktop_.Focus(mainWindow_);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get()->Bind->Key, 24);
}

TEST_F(KeyBinderX11Test, ALostDisplayReachesTheCaller) {
    auto result = Capture("overlay");
    std::this_thread::sleep_for(50ms);
    desktop_.Shutdown();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(result.get(), platform::InputDeviceError);
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
}

}  // namespace
