// The application in a player's Wayland session: sway on its headless backend with Xwayland, the
// application started as that session sets it (WAYLAND_DISPLAY and DISPLAY of the compositor, no
// GDK_BACKEND). Keys for the bindings are chosen in the settings by typing them into the main
// window through the compositor's seat, as a player types.
#include <gtest/gtest.h>

#include "contract/records/settings_replies.h"
#include "host/app.h"
#include "shared/keys/key_binder.h"
#include "shared/services/iapp_configuration_service.h"
#include "tests/host/fake_startup_checks.h"
#include "tests/host/test_page.h"
#include "tests/support/desktop_session.h"
#include "tests/support/headless_compositor.h"
#include "tests/support/temp_directory.h"
#include "tests/support/virtual_keyboard.h"

namespace host {
namespace {

using test_support::HeadlessCompositor;

// The settings page: it starts choosing the overlay's key, and once that is answered the route
// advisor's.
constexpr const char* kSettingsScript = R"(
window.chrome.webview.addEventListener('message', (event) => {
  if (event.data.Action === 'setoverlaykey') {
    post({Identifier: 'settings', Action: 'setrouteadvisorkey', Data: '{}'});
  }
});
post({Identifier: 'settings', Action: 'setoverlaykey', Data: '{}'});)";

// The session of the test process: the toolkit connects once per process.
struct WaylandSession {
    HeadlessCompositor Compositor{HeadlessCompositor::Kind::Sway, HeadlessCompositor::Xwayland::On};
    test_support::DesktopSession Desktop{Compositor};
    test_support::VirtualKeyboard Keyboard{Compositor};

    static WaylandSession& Get() {
        static WaylandSession session;
        return session;
    }
};

// Whether the binder captures a key for `binding` now.
bool Capturing(const std::string& binding) {
    return App::GetService<shared::KeyBinder>()->CurrentAction() == binding;
}

// Once the binder captures a key for `binding`, types `key` into the window in front and holds it
// until the page has the answer to its settings action `action`; the binding answered, or null
// (the failure said).
std::shared_ptr<contract::KeyEvent> ChooseByTyping(WaylandSession& wayland,
                                                   const testing::TestPage& page,
                                                   const std::string& binding,
                                                   const std::string& action,
                                                   const std::string& key) {
    if (!wayland.Desktop.PumpUntil([&] { return Capturing(binding); })) {
        ADD_FAILURE() << "the page did not start choosing a key for " << binding;
        return nullptr;
    }
    wayland.Keyboard.Press(key);
    const auto reply = page.WaitForReply(wayland.Desktop, "settings", action);
    wayland.Keyboard.Release(key);
    if (!reply || !reply->Data) {
        ADD_FAILURE() << "typing " << key << " did not end the choice for " << binding;
        return nullptr;
    }
    auto answer = contract::FromJson<contract::SettingsBindKeyResponseModel>(*reply->Data);
    return answer ? answer->KeyEvent : nullptr;
}

TEST(AppInAWaylandSession, AKeyTypedIntoTheMainWindowIsChosenAndEscapeEndsAChoice) {
    WaylandSession& wayland = WaylandSession::Get();
    test_support::TempDirectory data;
    testing::TestPage page{kSettingsScript};
    App::Environment environment = App::Environment::ThisDesktop(wayland.Desktop.Loop());
    page.Serve(environment);
    environment.LocalApplicationData = data.Path();
    environment.MakeStartupChecks = [] { return std::make_shared<testing::FakeStartupChecks>(); };
    environment.StartDelay = std::chrono::milliseconds(100);
    App app(std::move(environment));
    app.OnLaunched();

    const auto chosen = ChooseByTyping(wayland, page, "overlay", "setoverlaykey", "h");
    // The main window runs through Xwayland, where the key capture reads the keyboard.
    EXPECT_NE(App::MainWindow().View().NativeId(), 0u);
    ASSERT_TRUE(chosen && chosen->Bind);
    EXPECT_EQ(chosen->Action, "overlay");
    EXPECT_EQ(chosen->Bind->Key, 35);  // H
    EXPECT_FALSE(chosen->Bind->IsAlt || chosen->Bind->IsCtrl || chosen->Bind->IsShift);
    EXPECT_EQ(App::GetService<shared::IAppConfigurationService>()->GetOverlayKey()->Bind->Key, 35);

    // Escape ends the next choice without a change: the route advisor keeps Alt+N.
    const auto kept = ChooseByTyping(wayland, page, "routeAdvisor", "setrouteadvisorkey", "Escape");
    ASSERT_TRUE(kept && kept->Bind);
    EXPECT_EQ(kept->Action, "routeAdvisor");
    EXPECT_TRUE(kept->Bind->IsAlt);
    EXPECT_EQ(kept->Bind->Key, 49);  // N
}

}  // namespace
}  // namespace host
