/*
 * Takes the main window from construction to the running web application. Start-up is a chain of
 * callbacks: region lookup, installer check, overlay check, a pause, web view creation, cache
 * clearing, then navigation and event handlers. A link starts the next one only when it succeeds,
 * and Later and RunStep turn a standard exception thrown in a step into a log entry and the error
 * state. The region prefix stored after the first lookup decides both the address opened at the
 * end and the origin the message bridge accepts. From then on, events of the view and the web view
 * drive the class.
 */
#include "host/window/main_window.h"

#include <stdexcept>

#include "host/window/palette.h"
#include "platform/files/paths.h"

namespace host {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// What the page may and may not do in the web view, in the order the window sets it.
platform::BrowserSettings RestrictedSettings() {
    platform::BrowserSettings settings;
    settings.AreDevToolsEnabled = false;
    settings.IsGeneralAutofillEnabled = false;
    settings.IsPinchZoomEnabled = false;
    settings.IsReputationCheckingRequired = false;
    settings.IsStatusBarEnabled = false;
    settings.IsSwipeNavigationEnabled = false;
    settings.IsZoomControlEnabled = false;
    settings.AreBrowserAcceleratorKeysEnabled = false;
    settings.AreDefaultContextMenusEnabled = false;
    settings.AreDefaultScriptDialogsEnabled = false;
    // A failed navigation is shown by the window's own error line instead, through
    // OnNavigationCompleted.
    settings.IsBuiltInErrorPageEnabled = false;
    settings.IsNonClientRegionSupportEnabled = true;
    // Has to stay on: the bridge receives the page's messages through this channel.
    settings.IsWebMessageEnabled = true;
    return settings;
}

// Searching backwards from position 0 can match only at the very start, so a scheme further along
// in the text does not count.
bool IsWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

// view_ is a reference to the pointer inside deps_, so deps_ has to stay declared before it in the
// class.
MainWindow::MainWindow(Dependencies dependencies)
    : deps_(std::move(dependencies)), view_(deps_.View) {
    view_->SetTitle("Vorlix Lumo");
    view_->SetErrorText(kErrorText);
    ApplyPalette(PaletteFor(deps_.Config->Windows.DarkMode.Value()), *view_, nullptr);
    view_->SetFixedSize(kWidth, kHeight);
    view_->CenterOnScreen();
    view_->SetVisibilityChangedHandler([this] { VisibilityChanged.Raise(); });
    // Runs after the error text is set, because without checks the error state is shown before
    // this call returns.
    InitializeWebView();
    view_->SetClosingHandler([this] { return OnClosing(); });
}

// The handlers capture this, so they are cleared while the members still exist. The web view is
// tested for null because start-up may have ended before making one.
MainWindow::~MainWindow() {
    *alive_ = false;
    if (platform::IWebView* webView = view_->WebView()) {
        webView->SetWebMessageHandler(nullptr);
        webView->SetNavigationCompletedHandler(nullptr);
        webView->SetNewWindowHandler(nullptr);
        webView->SetProcessFailedHandler(nullptr);
    }
    view_->SetClosingHandler(nullptr);
    view_->SetVisibilityChangedHandler(nullptr);
}

std::string MainWindow::WebAppAddress() const {
    return deps_.Addresses.WebApp(regionPrefix_);
}

// Changes only what the loading panel contains. If the panel is collapsed, the caller has to show
// it as well, as OnNavigationCompleted does.
void MainWindow::ShowErrorState() {
    view_->SetRingOpacity(0);
    view_->SetStatusVisible(false);
    view_->SetProgressVisible(false);
    view_->SetErrorVisible(true);
}

void MainWindow::Show() {
    view_->Show();
}
void MainWindow::Hide() {
    view_->Hide();
}
void MainWindow::BringToFront() {
    view_->BringToFront();
}

// The callback holds only a weak pointer to alive_, which expires when the window is destroyed; a
// late answer then returns without touching this. The step runs inside RunStep, so its failures
// are handled like those of a direct step.
template <class... Args, class Step>
std::function<void(Args...)> MainWindow::Later(Step step) {
    return [this, alive = std::weak_ptr<bool>(alive_), step = std::move(step)](Args... args) {
        if (alive.expired()) return;
        RunStep([&] { step(args...); });
    };
}

// Each callback needs this try of its own: it may run long after the constructor has returned,
// where no earlier try block would cover it.
void MainWindow::RunStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        FailInitializing(failure);
    }
}

void MainWindow::FailInitializing(const std::exception& failure) {
    deps_.Logger->LogError(std::string("Initializing failed: ") + failure.what(), "");
    ShowErrorState();
}

void MainWindow::InitializeWebView() {
    RunStep([&] {
        view_->SetStatusText(kFindingServer);
        // Thrown instead of handled here, so that missing checks take the same path as a failing
        // step: logged, then the error state.
        if (!deps_.Checks) throw std::runtime_error("the region and update checks are missing");
        deps_.Checks->FindRegion(
            *this, Later<std::string>([this](std::string region) { AfterRegion(region); }));
    });
}

void MainWindow::AfterRegion(const std::string& region) {
    // Only "ru" gives a prefix; an empty or different region leaves it empty. This has to happen
    // before the later steps build the web application's address.
    regionPrefix_ = region == "ru" ? "ru-" : "";
    view_->SetStatusText(kCheckingUpdates);
    deps_.Logger->LogInformation("Update check started");
    deps_.Checks->CheckForUpdates(*this, Later<UpdateCheckResult>([this](UpdateCheckResult result) {
        AfterUpdateCheck(result);
    }));
}

// Only Current carries on to the overlay check. InstallerStarted ends the chain with the download
// text left standing and no error, while Failed ends it with the error state.
void MainWindow::AfterUpdateCheck(UpdateCheckResult result) {
    if (result == UpdateCheckResult::InstallerStarted) {
        view_->SetStatusText(kDownloadingUpdate);
        return;
    }
    if (result == UpdateCheckResult::Failed) {
        ShowErrorState();
        return;
    }
    view_->SetStatusText(kLoadingApplication);
    deps_.Logger->LogInformation("Overlay check started");
    deps_.Checks->UpdateOverlay(
        *this, Later<bool, std::exception_ptr>([this](bool ready, std::exception_ptr failure) {
            AfterOverlayCheck(ready, failure);
        }));
}

void MainWindow::AfterOverlayCheck(bool ready, std::exception_ptr failure) {
    // Rethrown inside the step so that RunStep logs it. The order matters: a failure arrives with
    // ready false too, and testing ready first would show the error state without logging the
    // cause.
    if (failure) std::rethrow_exception(failure);
    if (!ready) {
        ShowErrorState();
        return;
    }
    deps_.Logger->LogInformation("Timeout delay started");
    // The wait is StartDelay, 1000 ms unless the creator sets another; if the window is destroyed
    // meanwhile, Later drops the step.
    deps_.Dispatcher->PostDelayed(deps_.StartDelay, Later<>([this] { CreateWebView(); }));
}

void MainWindow::CreateWebView() {
    deps_.Logger->LogInformation("Initializing WebView2");
    platform::WebViewEnvironment environment;
    environment.UserDataFolder = platform::WebViewProfileFolder(deps_.LocalApplicationData);
    environment.DataRoot = deps_.LocalApplicationData;
    environment.TrackingPrevention = true;
    platform::IWebView& webView = view_->CreateWebView(environment);
    deps_.Logger->LogInformation("Configuring WebView2");
    // ConfigureWebView, which navigates, is called only from this callback, so the page is not
    // requested until the clearing has reported success.
    webView.ClearDiskCacheAndServiceWorkers(
        Later<std::exception_ptr>([this](std::exception_ptr failure) {
            if (failure) std::rethrow_exception(failure);
            ConfigureWebView();
        }));
}

// Needs the web view to exist already, since the pointer is dereferenced without a test;
// CreateWebView makes it first.
void MainWindow::ConfigureWebView() {
    platform::IWebView& webView = *view_->WebView();
    webView.Navigate(WebAppAddress() + "/app");
    webView.SetDefaultBackgroundColor(
        PaletteFor(deps_.Config->Windows.DarkMode.Value()).WebViewBackground);
    webView.ApplySettings(RestrictedSettings());
    view_->SetLoadingPanelVisible(false);

    // Made before the message handler below is set, because that handler dereferences bridge_
    // unchecked.
    bridge_ = std::make_unique<WebMessageBridge>(WebMessageBridge::Dependencies{
        deps_.Receiver, deps_.Logger, deps_.Dispatcher, deps_.Background,
        deps_.Addresses.WebApp(regionPrefix_),
        [this](bool dark) { ApplyPalette(PaletteFor(dark), *view_, view_->WebView()); },
        [this](const std::string& json) {
            // Fetched anew for each reply and tested, because replies come back some time after
            // the message that asked for them.
            if (platform::IWebView* view = view_->WebView()) view->PostJson(json, WebAppAddress());
        }});
    webView.SetNavigationCompletedHandler(
        [this](const platform::NavigationResult& result) { OnNavigationCompleted(result); });
    webView.SetWebMessageHandler(
        [this](const platform::WebMessage& message) { bridge_->OnWebMessageReceived(message); });
    webView.SetNewWindowHandler([this](const std::string& url) { OnNewWindowRequested(url); });
    webView.SetProcessFailedHandler(
        [this](const platform::ProcessFailure& failure) { OnProcessFailed(failure); });
    deps_.Logger->LogInformation("Initializing finished");
}

// CloseToTray is read at each close, so a changed setting counts from the next one. The result is
// true when the window was only hidden and false once the application was told to end.
bool MainWindow::OnClosing() {
    if (deps_.Config->Windows.CloseToTray.Value()) {
        view_->Hide();
        return true;
    }
    deps_.ExitApplication();
    return false;
}

void MainWindow::OnNavigationCompleted(const platform::NavigationResult& result) {
    if (result.IsSuccess) {
        // Also collapses a panel that an earlier failed navigation brought back.
        view_->SetLoadingPanelVisible(false);
        return;
    }
    // The panel was already collapsed when the navigation began: bring it back, or the error
    // line would not be seen.
    view_->SetLoadingPanelVisible(true);
    ShowErrorState();
    deps_.Logger->LogError("WebView2 Navigation failed: " + result.WebErrorStatus, "");
}

void MainWindow::OnNewWindowRequested(const std::string& url) {
    // Addresses with other schemes are dropped silently, so only http and https links reach the
    // shell.
    if (IsWebAddress(url)) deps_.Shell->Open(url);
}

void MainWindow::OnProcessFailed(const platform::ProcessFailure& failure) {
    deps_.Logger->LogError("WebView2 Error: " + failure.Kind + ", " + failure.Reason,
                           std::to_string(failure.ExitCode));
}

// Here done is passed on without Later, so a failure goes to the caller and not to the start-up
// error state. Without checks the answer is "not ready" with no failure, given before this call
// returns.
void MainWindow::UpdateOverlay(std::function<void(bool ready, std::exception_ptr failure)> done) {
    if (!deps_.Checks) {
        done(false, nullptr);
        return;
    }
    deps_.Checks->UpdateOverlay(*this, std::move(done));
}

// A missing web view and a failed read both answer with an empty list, so the caller cannot tell
// them from having no cookies. The inner callback captures only done, not the window, and can
// therefore outlive it.
void MainWindow::GetApiHostCookies(std::function<void(std::vector<BrowserCookie>)> done) {
    platform::IWebView* webView = view_->WebView();
    if (webView == nullptr) {
        done({});
        return;
    }
    webView->GetCookies(deps_.Addresses.Api(),
                        [done = std::move(done)](std::vector<platform::Cookie> cookies,
                                                 std::exception_ptr failure) {
                            std::vector<BrowserCookie> found;
                            if (!failure) {
                                for (const auto& cookie : cookies) {
                                    found.push_back({cookie.Name, cookie.Value});
                                }
                            }
                            done(std::move(found));
                        });
}

}  // namespace host
