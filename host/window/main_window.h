#pragma once
// The program's only window: the web application in a web view, covered by a loading panel
// while the window's start-up sequence runs (region, installer and overlay checks, the web
// view's creation, navigation to the web application). Closing it hides it to the tray or ends
// the application.
//
// Everything here runs on the UI thread; each wait of the start-up sequence hands the rest of
// the sequence to a callback that runs on the UI thread again.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/event.h"
#include "host/base/imessage_receiver_service.h"
#include "host/base/service_addresses.h"
#include "host/overlay/ioverlay_window.h"
#include "host/window/istartup_checks.h"
#include "host/window/web_message_bridge.h"
#include "platform/desktop/dispatcher.h"
#include "platform/desktop/main_window_view.h"
#include "platform/desktop/shell.h"
#include "shared/services/ilogger.h"
#include "shared/settings/app_config.h"

namespace host {

class MainWindow final : public IOverlayWindow {
public:
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.MainWindow";

    struct Dependencies {
        std::shared_ptr<IMessageReceiverService> Receiver;
        std::shared_ptr<shared::AppConfig> Config;
        std::shared_ptr<shared::ILogger<MainWindow>> Logger;
        std::unique_ptr<platform::IMainWindowView> View;
        std::shared_ptr<platform::IDispatcher> Dispatcher;
        // The region and update checks; none: start-up shows the error state.
        std::shared_ptr<IStartupChecks> Checks;
        std::shared_ptr<platform::IShell> Shell;
        // Tells the application to end (closing without closeToTray).
        std::function<void()> ExitApplication;
        // Runs a page message's handling off the UI thread.
        WebMessageBridge::RunInBackground Background;
        ServiceAddresses Addresses;
        // The local application-data folder; the browser profile lives under it.
        std::filesystem::path LocalApplicationData;
        // The pause before the web view is made.
        std::chrono::milliseconds StartDelay{1000};
    };

    // Sets the window up (title, palette of the darkMode setting, fixed 1280 x 720, centred)
    // and starts the start-up sequence without waiting for it. The window is shown later.
    explicit MainWindow(Dependencies dependencies);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // --- what the overlay launch asks of the window
    void UpdateOverlay(std::function<void(bool ready, std::exception_ptr failure)> done) override;
    void GetApiHostCookies(std::function<void(std::vector<BrowserCookie>)> done) override;
    // "ru-" or empty; set once by the start-up sequence.
    std::string RegionPrefix() const override { return regionPrefix_; }

    // The web application's address: "https://" + the region prefix + the web-app host.
    std::string WebAppAddress() const;

    // --- the window as the start-up checks, the tray and the login see it
    platform::IMainWindowView& View() { return *view_; }
    // The web view once the start-up sequence made it, else null.
    platform::IWebView* WebView() { return view_->WebView(); }
    // The error state: ring hidden, status and progress lines collapsed, error line shown.
    void ShowErrorState();
    void Show();
    void Hide();
    void BringToFront();
    bool IsVisible() const { return view_->IsVisible(); }
    // Raised on the UI thread after the window was shown or hidden.
    Event<> VisibilityChanged;

    // The start-up sequence's texts.
    static constexpr const char* kFindingServer = "Поиск сервера...";
    static constexpr const char* kCheckingUpdates = "Проверка обновлений...";
    static constexpr const char* kDownloadingUpdate = "Загрузка обновления...";
    static constexpr const char* kLoadingApplication = "Загрузка приложения...";
    static constexpr const char* kErrorText =
        "Не удалось загрузить приложение. Проверьте подключение к интернету и перезапустите "
        "программу.";

private:
    void InitializeWebView();
    void AfterRegion(const std::string& region);
    void AfterUpdateCheck(UpdateCheckResult result);
    void AfterOverlayCheck(bool ready, std::exception_ptr failure);
    void CreateWebView();
    void ConfigureWebView();
    void FailInitializing(const std::exception& failure);

    // Runs `step` of the start-up sequence; a failure ends the sequence.
    void RunStep(const std::function<void()>& step);
    // A callback that runs `step` later, as long as the window still exists.
    template <class... Args, class Step>
    std::function<void(Args...)> Later(Step step);

    bool OnClosing();
    void OnNavigationCompleted(const platform::NavigationResult& result);
    void OnNewWindowRequested(const std::string& url);
    void OnProcessFailed(const platform::ProcessFailure& failure);

    Dependencies deps_;
    std::unique_ptr<platform::IMainWindowView>& view_;
    std::string regionPrefix_;
    std::unique_ptr<WebMessageBridge> bridge_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
