/*
 * Tests MainWindow over fakes: its start-up sequence, the events of its web view, closing, and
 * what it offers the overlay launch. A test arranges the harness's settings and fakes, calls
 * Open(), which builds the window and runs the queued steps, and then plays the browser by calling
 * the handlers that the window left in the fake web view. Start-up halts at the clearing of the
 * browsing data until the test calls ClearDone, so tests that need a loaded page must do that
 * themselves.
 */
#include "host/window/main_window.h"

#include <gtest/gtest.h>

#include "host/window/palette.h"
#include "tests/engine/recording_logger.h"
#include "tests/host/fake_dispatcher.h"
#include "tests/host/fake_main_window_view.h"
#include "tests/host/fake_startup_checks.h"
#include "tests/host/recording_shell.h"
#include "tests/support/temp_directory.h"

namespace host {
namespace {

using engine::testing::RecordingLogger;
using testing::FakeDispatcher;
using testing::FakeMainWindowView;
using testing::FakeStartupChecks;
using testing::FakeWebView;

class NoReceiver final : public IMessageReceiverService {
public:
    std::optional<std::string> ExecuteMessage(std::string_view) override { return std::nullopt; }
};

// A main window over fakes, with real settings in a folder of its own.
struct WindowHarness {
    // Makes the window; the start-up sequence runs as far as the fakes let it.
    MainWindow& Open() {
        MainWindow::Dependencies deps;
        deps.Receiver = std::make_shared<NoReceiver>();
        deps.Config = config;
        deps.Logger = logger;
        auto ownedView = std::make_unique<FakeMainWindowView>();
        view = ownedView.get();
        // Set before the window is made, because creating the browser is part of the sequence that
        // Open() runs.
        view->FailCreation = failCreation;
        deps.View = std::move(ownedView);
        deps.Dispatcher = dispatcher;
        deps.Checks = checks;
        deps.Shell = shell;
        deps.ExitApplication = [this] { ++exits; };
        // Work meant for the background runs in place, so the tests need no waiting.
        deps.Background = [](std::function<void()> work) { work(); };
        // Only the hosts are set here; the https in the addresses expected below is the default
        // scheme.
        deps.Addresses.WebAppHost = "lumo.test";
        deps.Addresses.ApiHost = "api.lumo.test";
        deps.LocalApplicationData = data.Path();
        // A second Open() replaces the window. The old one is destroyed together with its view,
        // and `view` already points at the new one.
        window = std::make_unique<MainWindow>(std::move(deps));
        dispatcher->RunAll();
        return *window;
    }

    // Valid only after start-up got as far as creating the browser; before that view->Web is null.
    FakeWebView& Web() { return *view->Web; }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (const auto& entry : logger->Entries())
            lines.push_back(entry.Level + std::string(" ") + entry.Message);
        return lines;
    }

    // Declared ahead of config, whose initializer uses the folder's path.
    test_support::TempDirectory data;
    std::shared_ptr<shared::AppConfig> config = std::make_shared<shared::AppConfig>(data.Path());
    std::shared_ptr<RecordingLogger<MainWindow>> logger =
        std::make_shared<RecordingLogger<MainWindow>>();
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    std::shared_ptr<FakeStartupChecks> checks = std::make_shared<FakeStartupChecks>();
    std::shared_ptr<testing::RecordingShell> shell = std::make_shared<testing::RecordingShell>();
    FakeMainWindowView* view = nullptr;
    std::unique_ptr<MainWindow> window;
    bool failCreation = false;
    int exits = 0;
};

// Inherits the harness so tests can use its members directly. It is a separate struct so that a
// table test can also make a fresh one for each case.
class MainWindowTest : public ::testing::Test, protected WindowHarness {};

TEST_F(MainWindowTest, OpensFixedAndCentredInThePaletteOfTheDarkModeSetting) {
    for (bool dark : {true, false}) {
        // The setting has to be written before Open(), as the window is painted while it is being
        // made.
        config->Windows.DarkMode.SetValue(dark);
        checks->Update = UpdateCheckResult::Failed;  // stop before the web view
        Open();
        const Palette& palette = dark ? kDarkPalette : kLightPalette;
        EXPECT_EQ(view->Title, "Vorlix Lumo");
        EXPECT_EQ(view->Width, 1280);
        EXPECT_EQ(view->Height, 720);
        EXPECT_TRUE(view->Centred);
        EXPECT_FALSE(view->Visible);  // shown later, on launch
        EXPECT_EQ(view->Painted, (std::vector<std::pair<std::string, platform::Argb>>{
                                     {"background", palette.Background},
                                     {"logo", palette.Logo},
                                     {"ring", palette.Ring},
                                     {"text", palette.Text},
                                     {"caption", palette.CaptionButtons}}))
            << dark;
    }
    // The comparisons above follow the palette constants wherever they go, so one colour of each
    // palette is pinned by value. The top byte, 0xFF, is full opacity.
    EXPECT_EQ(kDarkPalette.Background.Value, 0xFF2C2D32u);
    EXPECT_EQ(kLightPalette.Logo.Value, 0xFF612718u);
}

TEST_F(MainWindowTest, TheStartUpSequenceEndsWithTheWebApplicationShown) {
    config->Windows.DarkMode.SetValue(true);
    checks->Region = "ru";
    Open();

    EXPECT_EQ(view->StatusTexts,
              (std::vector<std::string>{"Поиск сервера...", "Проверка обновлений...",
                                        "Загрузка приложения..."}));
    // The harness leaves StartDelay alone, so this is the window's default pause. The fake
    // dispatcher records it, and exactly one delay is expected.
    EXPECT_EQ(dispatcher->Delays,
              std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)});
    EXPECT_EQ(view->Environment.UserDataFolder, data.Path() / "VORLIXAPP" / "LUMO" / "WV2P");
    EXPECT_EQ(view->Environment.DataRoot, data.Path());
    EXPECT_TRUE(view->Environment.TrackingPrevention);
    ASSERT_TRUE(view->Web);
    // The browser exists and clearing has begun, but its completion is in the test's hands, so the
    // state in between can be examined.
    ASSERT_TRUE(Web().ClearDone);
    EXPECT_TRUE(view->PanelVisible);  // nothing navigates before the cache is cleared
    EXPECT_TRUE(Web().Url.empty());

    Web().ClearDone(nullptr);
    EXPECT_EQ(window->RegionPrefix(), "ru-");
    EXPECT_EQ(Web().Url, "https://ru-lumo.test/app");
    // Pins the order of the calls: clearing comes first, because a page loaded before it could
    // still come from the old cache.
    EXPECT_EQ(Web().Calls,
              (std::vector<std::string>{"clear", "navigate", "background", "settings"}));
    EXPECT_EQ(Web().Background, kDarkPalette.WebViewBackground);
    const platform::BrowserSettings& s = Web().Settings;
    // Joined with ||, so a single setting left on fails the check.
    EXPECT_FALSE(s.AreDevToolsEnabled || s.IsGeneralAutofillEnabled || s.IsPinchZoomEnabled ||
                 s.IsReputationCheckingRequired || s.IsStatusBarEnabled ||
                 s.IsSwipeNavigationEnabled || s.IsZoomControlEnabled ||
                 s.AreBrowserAcceleratorKeysEnabled || s.AreDefaultContextMenusEnabled ||
                 s.AreDefaultScriptDialogsEnabled || s.IsBuiltInErrorPageEnabled);
    // Web messages have to stay on, since the page talks to the native side through them.
    EXPECT_TRUE(s.IsNonClientRegionSupportEnabled && s.IsWebMessageEnabled);
    EXPECT_FALSE(view->PanelVisible);
    EXPECT_TRUE(Web().MessageReceived && Web().NavigationCompleted && Web().NewWindowRequested &&
                Web().ProcessFailed);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"I Update check started", "I Overlay check started",
                                        "I Timeout delay started", "I Initializing WebView2",
                                        "I Configuring WebView2", "I Initializing finished"}));
    for (const auto& entry : logger->Entries()) {
        EXPECT_TRUE(entry.WithCategory && entry.WithTime && entry.WithLineEnd);
    }
}

TEST_F(MainWindowTest, EachFailedStepEndsTheSequence) {
    // One way for start-up to end early. `arrange` changes the harness before Open(), and
    // lastStatus is the status text left standing, which shows how far the sequence came.
    struct Case {
        const char* name;
        std::function<void(WindowHarness&)> arrange;
        std::string lastStatus;
        bool errorState;
        std::string errorLine;  // "" when nothing is logged at error level
    };
    // Some failures add no error line of the window's own: a check that answers Failed and an
    // overlay that is merely not ready show the error state alone. An exception is logged as
    // "Initializing failed: " with its message.
    const std::vector<Case> cases = {
        {"installer started",
         [](WindowHarness& t) { t.checks->Update = UpdateCheckResult::InstallerStarted; },
         "Загрузка обновления...", false, ""},
        {"update check failed",
         [](WindowHarness& t) { t.checks->Update = UpdateCheckResult::Failed; },
         "Проверка обновлений...", true, ""},
        {"overlay not ready", [](WindowHarness& t) { t.checks->OverlayReady = false; },
         "Загрузка приложения...", true, ""},
        {"overlay check threw",
         [](WindowHarness& t) {
             t.checks->OverlayReady = false;
             t.checks->OverlayFailure = std::make_exception_ptr(std::runtime_error("file in use"));
         },
         "Загрузка приложения...", true, "Initializing failed: file in use"},
        {"browser not created", [](WindowHarness& t) { t.failCreation = true; },
         "Загрузка приложения...", true, "Initializing failed: no browser"},
        {"no region and update checks", [](WindowHarness& t) { t.checks = nullptr; },
         "Поиск сервера...", true, "Initializing failed: the region and update checks are missing"},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so no fake or log entry carries over.
        WindowHarness t;
        c.arrange(t);
        t.Open();
        EXPECT_EQ(t.view->StatusText(), c.lastStatus) << c.name;
        EXPECT_EQ(t.view->InErrorState(), c.errorState) << c.name;
        EXPECT_TRUE(t.view->PanelVisible) << c.name;
        // Either no browser was made or it was never sent to an address.
        EXPECT_TRUE(!t.view->Web || t.view->Web->Url.empty()) << c.name;
        // The error messages are joined without a separator, so a second error line would break
        // the comparison too.
        std::string errors;
        for (const auto& entry : t.logger->Entries()) {
            if (entry.Level == 'E') errors += entry.Message;
        }
        EXPECT_EQ(errors, c.errorLine) << c.name;
    }

    // A failed clearing of the browsing data ends it as well.
    Open();
    // A non-null exception handed to ClearDone means the clearing failed, and the window must not
    // navigate.
    Web().ClearDone(std::make_exception_ptr(platform::WebViewError("profile locked")));
    EXPECT_TRUE(view->InErrorState());
    EXPECT_TRUE(Web().Url.empty());
    EXPECT_EQ(logger->Entries().back().Message, "Initializing failed: profile locked");
}

TEST_F(MainWindowTest, WebViewEventsAreLoggedAndHandled) {
    Open();
    Web().ClearDone(nullptr);

    Web().NavigationCompleted({true, ""});
    EXPECT_FALSE(view->PanelVisible);
    EXPECT_FALSE(view->InErrorState());

    // The panel was hidden when the page was shown; a failed navigation brings it back so the
    // error state can be seen.
    Web().NavigationCompleted({false, "CannotConnect"});
    EXPECT_TRUE(view->PanelVisible);
    EXPECT_TRUE(view->InErrorState());
    EXPECT_EQ(logger->Entries().back().Message, "WebView2 Navigation failed: CannotConnect");
    EXPECT_EQ(logger->Entries().back().Level, 'E');

    Web().ProcessFailed({"RenderProcessExited", "Crashed", 0});
    EXPECT_EQ(logger->Entries().back().Message, "WebView2 Error: RenderProcessExited, Crashed");

    // Only http and https addresses are passed on to the shell. Files, scripts and other schemes
    // asked for by a page are dropped.
    for (const char* url : {"https://lumo.test/help", "http://example.org/", "file:///etc/passwd",
                            "javascript:alert(1)", "ms-settings:privacy"}) {
        Web().NewWindowRequested(url);
    }
    EXPECT_EQ(shell->Opened,
              (std::vector<std::string>{"https://lumo.test/help", "http://example.org/"}));
}

TEST_F(MainWindowTest, ClosingHidesToTheTrayOrEndsTheApplication) {
    Open();
    view->Show();
    // Changed after Open(), so the test also shows that the setting is read at the moment of
    // closing.
    config->Windows.CloseToTray.SetValue(true);
    view->Close();
    EXPECT_FALSE(view->Visible);
    EXPECT_EQ(exits, 0);

    view->Show();
    config->Windows.CloseToTray.SetValue(false);
    view->Close();
    EXPECT_EQ(exits, 1);
}

TEST_F(MainWindowTest, TheOverlayLaunchGetsTheApiHostsCookiesAndTheOverlayCheck) {
    Open();
    // The optional tells a callback that never came from one that came with an empty list.
    std::optional<std::vector<BrowserCookie>> cookies;
    window->GetApiHostCookies([&](std::vector<BrowserCookie> found) { cookies = found; });
    ASSERT_TRUE(cookies);
    EXPECT_TRUE(cookies->empty());

    Web().Cookies.push_back({".AspNetCore.Cookies", "v", ".lumo.test", "/", std::nullopt, true,
                             true, platform::CookieSameSite::Lax});
    window->GetApiHostCookies([&](std::vector<BrowserCookie> found) { cookies = found; });
    ASSERT_EQ(cookies->size(), 1u);
    EXPECT_EQ((*cookies)[0].Name, ".AspNetCore.Cookies");
    EXPECT_EQ((*cookies)[0].Value, "v");
    // The cookies are asked for by the API host's address, not by that of the web application.
    EXPECT_EQ(Web().CookieUrls.back(), "https://api.lumo.test");

    // Changed after start-up, so the answer below must come from a new overlay check and not from
    // the one made while opening.
    checks->OverlayReady = false;
    checks->OverlayFailure = std::make_exception_ptr(std::runtime_error("busy"));
    std::optional<bool> ready;
    std::exception_ptr failure;
    window->UpdateOverlay([&](bool answer, std::exception_ptr error) {
        ready = answer;
        failure = error;
    });
    // An empty optional does not equal false, so this also fails when the callback never ran.
    EXPECT_EQ(ready, false);
    // Exception pointers are equal when they refer to the same exception object, so the failure
    // must arrive unwrapped.
    EXPECT_EQ(failure, checks->OverlayFailure);  // the launch reports it
}

}  // namespace
}  // namespace host
