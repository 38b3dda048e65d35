/*
 * Runs the whole application on a real desktop session and checks it from outside: by captured
 * pixels, replies that reach the page, the tray's state and the services it resolves. The fixture
 * swaps the tray, theme, game install, shell, page and startup checks for test doubles and points
 * the settings at a temporary folder. A test writes its settings first, then launches, then pumps
 * the session's loop until the effect shows. Things that must not happen are checked after a fixed
 * wait, since there is no event to wait for.
 */
#include "host/app.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "contract/records/overlay_replies.h"
#include "contract/records/settings_replies.h"
#include "engine/following/route_worker.h"
#include "host/messages/message_receiver_service.h"
#include "platform/desktop/window_capture.h"
#include "tests/host/fake_startup_checks.h"
#include "tests/host/recording_shell.h"
#include "tests/host/test_page.h"
#include "tests/support/desktop_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace host {
namespace {

using test_support::TestReply;

// Colours are alpha, red, green, blue from the top byte down, so kDark is opaque with red 0x2C,
// green 0x2D and blue 0x32.
constexpr platform::Argb kDark{0xFF2C2D32u};
constexpr platform::Argb kLight{0xFFFAF6F0u};

// The Connection header ends the connection with the reply, so no later request travels over a
// kept-alive one.
TestReply Html(std::string body) {
    return TestReply{200, std::move(body), "text/html", {{"Connection", "close"}}};
}

// Keeps the last value of each setter, so a test reads what the user would see and plays the user
// through Clicked and Pick.
class RecordingTray final : public platform::ITrayIcon {
public:
    void SetIcon(const std::filesystem::path& icon) override { Icon = icon; }
    void SetTooltip(const std::string& text) override { Tooltip = text; }
    void SetVisible(bool visible) override { Visible = visible; }
    void SetClickHandler(std::function<void()> clicked) override { Clicked = std::move(clicked); }
    void SetMenu(std::vector<platform::TrayMenuItem> items) override { Menu = std::move(items); }
    void Remove() override { Removed = true; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& item : Menu) texts.push_back(item.Text);
        return texts;
    }
    // Runs the first item whose text matches exactly, before returning to the test. A missing text
    // fails the test instead of passing unnoticed.
    void Pick(const std::string& text) {
        for (const auto& item : Menu) {
            if (item.Text == text) return item.Action();
        }
        ADD_FAILURE() << "no menu item " << text;
    }

    std::filesystem::path Icon;
    std::string Tooltip;
    bool Visible = false;
    bool Removed = false;
    std::function<void()> Clicked;
    std::vector<platform::TrayMenuItem> Menu;
};

// Reports dark and drops the change handler, so the machine's own theme cannot alter the colours
// during a test.
class FixedTheme final : public platform::ISystemTheme {
public:
    platform::Theme Current() override { return platform::Theme::Dark; }
    void SetChangedHandler(std::function<void()>) override {}
};

// Without an install folder, a game present on the test machine cannot be found this way and
// change the layout's state.
class NoGameInstall final : public platform::IGameInstall {
public:
    std::optional<std::string> InstallFolder() override { return std::nullopt; }
};

// A nickname that would break out of a reply built as script text: a quote, the end of a
// script element, a line separator that ends a JavaScript string, and a call to run.
constexpr const char* kHostileNickName = "q\"uote </script> \xE2\x80\xA8 \"});fetch('/ran');//";

// The web application as the test plays it: a link that opens a new window, and a script that
// asks the layout's state and sets the hostile nickname at once.
constexpr const char* kAppBody = R"(<body style="margin:0;background:#123456">
<a id="help" href="https://example.invalid/help" target="_blank"
   style="display:block;width:300px;height:300px">help</a>)";
constexpr const char* kAppScript = R"(
post({Identifier: 'Layout', Action: 'Initialize', Data: '{}'});
post({Identifier: 'overlay', Action: 'setnickname',
      Data: JSON.stringify({Value: 'q"uote <\/script> \u2028 "});fetch(\'/ran\');//'})});)";

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        App::Environment env = App::Environment::ThisDesktop(session.Loop());
        // The application owns the icon; the fixture keeps only a plain pointer, which is null
        // until this factory runs and valid only while the application holds the icon.
        env.MakeTrayIcon = [this] {
            auto owned = std::make_unique<RecordingTray>();
            tray = owned.get();
            return owned;
        };
        env.MakeSystemTheme = [] { return std::make_unique<FixedTheme>(); };
        env.GameInstall = std::make_shared<NoGameInstall>();
        env.Shell = shell;
        page.Serve(env);
        env.LocalApplicationData = data.Path();
        env.MakeStartupChecks = [] { return std::make_shared<testing::FakeStartupChecks>(); };
        // Longer than the 300 ms the palette test pumps after the window appears, when it still
        // expects the loading panel.
        env.StartDelay = std::chrono::milliseconds(500);
        environment = std::move(env);
    }

    // Writes through a short-lived configuration on the folder the application will use. Call it
    // before Launch, so the application starts with these values.
    void Settings(bool darkMode, bool closeToTray) {
        shared::AppConfig config(data.Path());
        config.Windows.DarkMode.SetValue(darkMode);
        config.Windows.CloseToTray.SetValue(closeToTray);
    }

    // Moves the environment into the application, so a test can launch only once and must change
    // the environment beforehand.
    App& Launch() {
        app = std::make_unique<App>(std::move(environment));
        app->OnLaunched();
        return *app;
    }

    MainWindow& Window() { return App::MainWindow(); }

    // A failed capture gives 0, which is fully transparent and so equals none of the opaque
    // colours compared. A polling test then simply tries again, and a plain comparison fails.
    platform::Argb Pixel(int x, int y) {
        auto image = capture->CaptureClientArea(Window().View().NativeId(), x, y, 1, 1);
        return image ? platform::Argb{image->Pixels[0]} : platform::Argb{0};
    }

    std::shared_ptr<contract::ReceiverModel> PageReply(const std::string& identifier,
                                                       const std::string& action) {
        return page.WaitForReply(session, identifier, action);
    }

    bool Requested(const test_support::TestHttpServer& on, const std::string& path) {
        for (const auto& request : on.Requests()) {
            if (request.Path == path) return true;
        }
        return false;
    }

    test_support::DesktopSession& session = test_support::DesktopSession::Get();
    test_support::TempDirectory data;
    testing::TestPage page{kAppScript, kAppBody};
    // Refers into page, so it has to be declared after it.
    test_support::TestHttpServer& server = page.server;
    std::shared_ptr<testing::RecordingShell> shell = std::make_shared<testing::RecordingShell>();
    std::unique_ptr<platform::IWindowCapture> capture = platform::MakeWindowCapture();
    App::Environment environment;
    RecordingTray* tray = nullptr;
    // Declared last, so it is destroyed first, while the page, shell and data folder it was given
    // still exist.
    std::unique_ptr<App> app;
};

TEST_F(AppTest, OpensInTheDarkPaletteAndThePageTalksToTheReceiver) {
    Settings(true, false);
    Launch();
    // The native id stays 0 until there is a window to capture.
    ASSERT_TRUE(session.PumpUntil([&] { return Window().View().NativeId() != 0; }));
    session.PumpFor(std::chrono::milliseconds(300));
    auto rect = capture->GetClientRect(Window().View().NativeId());
    ASSERT_TRUE(rect);
    auto screenshot =
        capture->CaptureClientArea(Window().View().NativeId(), 0, 0, rect->Right, rect->Bottom);
    ASSERT_TRUE(screenshot);
    // Saved before the size and colour checks, so the picture is there to look at when they fail.
    test_support::SavePng(*screenshot, test_support::ArtifactsDirectory() / "app_started.png");
    EXPECT_EQ(screenshot->Width, 1280);
    EXPECT_EQ(screenshot->Height, 720);
    EXPECT_EQ(Pixel(300, 20), kDark);  // title bar
    EXPECT_EQ(Pixel(40, 400), kDark);  // loading panel
    EXPECT_EQ(tray->Tooltip, "Vorlix Lumo");
    EXPECT_TRUE(tray->Visible);

    // The page's envelopes reach the application's receiver; its replies reach the page as data.
    auto layout = PageReply("layout", "initialize");
    ASSERT_TRUE(layout && layout->Data);
    auto state = contract::FromJson<contract::LayoutInitializeResponseModel>(*layout->Data);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->State, "UnExists");  // no game running

    auto nickName = PageReply("overlay", "setnickname");
    ASSERT_TRUE(nickName && nickName->Data);
    auto stored = contract::FromJson<contract::OverlaySetNickNameResponseModel>(*nickName->Data);
    ASSERT_TRUE(stored && stored->NickName);
    EXPECT_TRUE(stored->NickName->IsSuccess);
    EXPECT_EQ(stored->NickName->Value, kHostileNickName);  // intact, as the page received it
    EXPECT_EQ(App::GetService<shared::IAppConfigurationService>()->GetNickName(), kHostileNickName);
    // Gives a fetch started by the nickname time to reach the server; without the wait, the next
    // check could pass too early.
    session.PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(Requested(server, "/ran"));  // and nothing in it ran
    // The body's #123456 as an opaque colour, seen at half the 1280 width: the page now shows
    // where the loading panel was.
    EXPECT_TRUE(session.PumpUntil([&] { return Pixel(640, 400) == platform::Argb{0xFF123456u}; }));
}

// The application's page turns the window light, then moves to a page on another server that asks
// for dark and a new nickname. Light must remain and the nickname must not change.
TEST_F(AppTest, ThemeMessagesRecolourAndForeignPagesAreNotHeard) {
    Settings(true, false);
    test_support::TestHttpServer foreign;
    foreign.Reply("/page", Html(R"(<script>
window.chrome.webview.postMessage('theme-dark');
window.chrome.webview.postMessage({Identifier: 'overlay', Action: 'setnickname', Data: '{"Value":"foreign"}'});
fetch('/posted');
</script>)"));
    foreign.Reply("/posted", TestReply{200, "", "text/plain", {{"Connection", "close"}}});
    // The listener is added before the message is posted, so the reply that triggers the move to
    // the foreign page cannot be missed.
    server.Reply("/app", Html(R"(<script>
window.chrome.webview.postMessage('theme-light');
window.chrome.webview.addEventListener('message', () => { location.href = ')" +
                              foreign.Url("/page") + R"('; });
window.chrome.webview.postMessage({Identifier: 'layout', Action: 'initialize', Data: '{}'});
</script>)"));
    Launch();
    ASSERT_TRUE(session.PumpUntil([&] { return Pixel(300, 20) == kLight; }));
    // The foreign script fetches this path after both of its posts, so the request proves that
    // they were made.
    ASSERT_TRUE(session.PumpUntil([&] { return Requested(foreign, "/posted"); }));
    // Time for a wrongly accepted message to recolour the window or store the nickname.
    session.PumpFor(std::chrono::milliseconds(800));
    EXPECT_EQ(Pixel(300, 20), kLight);
    EXPECT_EQ(App::GetService<shared::IAppConfigurationService>()->GetNickName(), "");
}

TEST_F(AppTest, ANewWindowGoesToTheDefaultBrowser) {
    Launch();
    // A reply shows that the page has loaded and its script has run, so the click does not land on
    // the loading panel.
    ASSERT_TRUE(PageReply("layout", "initialize"));
    session.PumpFor(std::chrono::milliseconds(200));
    // The link fills the page's top left 300 by 300 pixels. The point is 100 right and 100 down in
    // the page, and the 48 for the strip above it makes the window's y 148.
    session.ClickAt(Window().View().NativeId(), 100, 48 + 100);
    ASSERT_TRUE(session.PumpUntil([&] { return !shell->Opened.empty(); }));
    // Comparing the whole list also fails when the link is opened twice.
    EXPECT_EQ(shell->Opened, std::vector<std::string>{"https://example.invalid/help"});
}

TEST_F(AppTest, ClosingWithCloseToTrayHidesAndTheTrayBringsTheWindowBack) {
    Settings(false, true);
    Launch();
    ASSERT_TRUE(session.PumpUntil([&] { return Window().IsVisible(); }));
    EXPECT_EQ(tray->Texts(), (std::vector<std::string>{"Minimize To Tray", "Quit App"}));

    Window().View().Close();
    // Lets the loop carry out the close before the window's state is read.
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Window().IsVisible());
    EXPECT_EQ(tray->Texts(), (std::vector<std::string>{"Open Vorlix Lumo", "Quit App"}));

    tray->Pick("Open Vorlix Lumo");
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(Window().IsVisible());
    tray->Pick("Minimize To Tray");
    // Read without pumping, so the menu action itself has to hide the window; the click below must
    // likewise show it directly.
    EXPECT_FALSE(Window().IsVisible());
    tray->Clicked();
    EXPECT_TRUE(Window().IsVisible());

    tray->Pick("Quit App");
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(tray->Removed);
    // Had the quit request not reached the loop, this call would block and the test would hang.
    session.Loop().Run();  // returns at once: the application was told to end
}

TEST_F(AppTest, ClosingWithoutCloseToTrayEndsTheApplication) {
    Settings(false, false);
    Launch();
    Window().View().Close();
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Window().IsVisible());
    // Unlike Quit App, closing the window ends the loop without calling Remove on the tray icon.
    EXPECT_FALSE(tray->Removed);
    session.Loop().Run();  // returns at once
}

TEST_F(AppTest, ServicesResolveAsRegistered) {
    // Stored before the launch, so that the worker made later finds the key in the settings.
    shared::AppConfig(data.Path()).States.RouteHashKey.SetValue("route key");
    Launch();
    // The container hands out the application's own listener and watcher, not second instances.
    EXPECT_EQ(App::GetService<shared::KeyListener>().get(), &app->Listener());
    EXPECT_EQ(App::GetService<shared::ProcessWatcher>().get(), &app->Watcher());
    EXPECT_EQ(App::GetService<shared::KeyBinder>(), App::GetService<shared::KeyBinder>());
    // Both loggers live until the comparison ends, so different addresses mean two objects. The
    // same pointer twice, as for KeyBinder above, means a shared one.
    EXPECT_NE(App::GetService<shared::ILogger<MainWindow>>(),
              App::GetService<shared::ILogger<MainWindow>>());
    EXPECT_TRUE(std::dynamic_pointer_cast<MessageReceiverService>(
        App::GetService<IMessageReceiverService>()));
    EXPECT_EQ(App::GetService<IMessageReceiverService>(),
              App::GetService<IMessageReceiverService>());
    EXPECT_EQ(&App::MainWindow(), &App::MainWindow());
    // The route worker signs route hashes with the key the settings hold.
    auto worker =
        std::dynamic_pointer_cast<engine::RouteWorker>(App::GetService<engine::IRouteWorker>());
    ASSERT_TRUE(worker);
    // The key is the setting's text byte for byte: nine characters, the space included.
    EXPECT_EQ(worker->RouteHashKey(),
              (contract::Bytes{'r', 'o', 'u', 't', 'e', ' ', 'k', 'e', 'y'}));
    try {
        // The main window is reached through App::MainWindow() and is not registered, so resolving
        // it must throw with the type's name in the message.
        App::GetService<MainWindow>();
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "Vorlix_Lumo_WinUI.MainWindow needs to be registered in "
                     "ConfigureServices within App.xaml.");
    }
}

}  // namespace
}  // namespace host
