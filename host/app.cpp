/*
 * Puts the application together and runs it: the constructor fills the service container and
 * builds the overlay launch on top of it, OnLaunched makes the window and the tray icon, and Run
 * hands over to the event loop until Exit. The message services are registered as factories that
 * resolve one another, so asking for the message receiver builds the chain below it. Game,
 * overlay, visibility and theme changes come back through handlers that refresh the tray menu or
 * the icons. The window is made on first use, so code set up earlier reaches it through functions
 * that allow for its absence.
 */
#include "host/app.h"

#include <stdexcept>

#include "engine/following/route_worker.h"
#include "engine/position/map_feature_store.h"
#include "engine/routes/road_network.h"
#include "engine/routes/route_editor_service.h"
#include "host/base/background_task.h"
#include "host/base/imessage_receiver_service.h"
#include "host/identifiers/app_identifier_service.h"
#include "host/identifiers/editor_identifier_service.h"
#include "host/identifiers/layout_identifier_service.h"
#include "host/identifiers/login_identifier_service.h"
#include "host/identifiers/overlay_identifier_service.h"
#include "host/identifiers/settings_identifier_service.h"
#include "host/logging/text_log_sink.h"
#include "host/login/authorization_flow_service.h"
#include "host/login/iauthorization_flow_service.h"
#include "host/messages/app_configuration_service.h"
#include "host/messages/message_receiver_service.h"
#include "host/window/main_controller.h"
#include "host/window/tray_menu.h"

namespace host {
namespace {

// Serves the static accessors. The constructor sets it as its last step, so Current() throws while
// the App is still being put together.
App* current = nullptr;

// The main window as the overlay launch sees it: there may be none yet.
class MainWindowForOverlay final : public IOverlayWindow {
public:
    // Takes a function and not the window itself, as the App makes this object in its constructor,
    // before there is a window. Each call asks again.
    explicit MainWindowForOverlay(std::function<MainWindow*()> window)
        : window_(std::move(window)) {}

    void UpdateOverlay(std::function<void(bool ready, std::exception_ptr failure)> done) override {
        if (MainWindow* window = window_()) {
            window->UpdateOverlay(std::move(done));
        } else {
            // With no window the callback still runs, at once, with "not ready" and no failure, so
            // the caller is not left waiting for an answer.
            done(false, nullptr);
        }
    }
    void GetApiHostCookies(std::function<void(std::vector<BrowserCookie>)> done) override {
        if (MainWindow* window = window_()) {
            window->GetApiHostCookies(std::move(done));
        } else {
            // An empty list, given at once, is the answer while there is no window.
            done({});
        }
    }
    std::string RegionPrefix() const override {
        MainWindow* window = window_();
        return window != nullptr ? window->RegionPrefix() : "";
    }

private:
    std::function<MainWindow*()> window_;
};

// The message receiver as the overlay's lines reach it: resolved from the container for each
// line.
class ReceiverFromContainer final : public IMessageReceiverService {
public:
    std::optional<std::string> ExecuteMessage(std::string_view message) override {
        return App::GetService<IMessageReceiverService>()->ExecuteMessage(message);
    }
};

// The login service as the login page's messages reach it: resolved from the container at each
// login, so that a missing registration fails that login with the container's error.
class AuthorizationFlowFromContainer final : public IAuthorizationFlowService {
public:
    std::int32_t StartFlow(platform::IWebView& webView) override {
        return App::GetService<IAuthorizationFlowService>()->StartFlow(webView);
    }
};

// `service`, keeping the services it holds references to alive as long as it lives.
template <class T, class... Held>
std::shared_ptr<T> Holding(std::shared_ptr<T> service, std::shared_ptr<Held>... held) {
    // Taken before `service` is moved into the deleter, which owns the object from then on. The
    // deleter's body is empty because destroying the deleter drops the pointers it captured: the
    // service's own and those of the held services.
    T* raw = service.get();
    return std::shared_ptr<T>(raw,
                              [service = std::move(service), ... held = std::move(held)](T*) {});
}

bool GameRuns(shared::ProcessState state) {
    return state == shared::ProcessState::AlreadyRunning || state == shared::ProcessState::Running;
}

}  // namespace

App::App(Environment environment) : env_(std::move(environment)) {
    // Checked before anything is set up, so a second App fails without touching the first one or
    // `current`.
    if (current != nullptr) throw std::logic_error("an application object exists already");
    theme_ = env_.MakeSystemTheme();
    // Comes first because it also sets listener_ and watcher_, which the overlay's set-up below
    // uses, and registers the loggers that ReportMissingWindowDesktop and the overlay launch ask
    // for.
    ConfigureAppServices(services_);
    ReportMissingWindowDesktop();
    overlayKeys_ = std::make_unique<OverlayKeyListener>(*listener_);
    overlayWindow_ = std::make_unique<MainWindowForOverlay>([this] { return mainWindow_.get(); });
    overlayReceiver_ = std::make_unique<ReceiverFromContainer>();
    OverlayLaunchService::Dependencies overlay;
    overlay.overlayProgram = env_.OverlayProgram;
    // dispatcher_ is empty until OnLaunched sets it, so work that the overlay launch posts before
    // then is dropped, not kept for later.
    overlay.postToUi = [this](std::function<void()> work) {
        if (dispatcher_) PostToUi(std::move(work));
    };
    // Plain pointers, here and in the lines below: the owners are env_ and the App's own members,
    // which must stay in place as long as overlay_ uses them.
    overlay.gameInstall = env_.GameInstall.get();
    overlay.gameWindowHandle = [watcher = watcher_] {
        return static_cast<std::int64_t>(watcher->WindowHandle());
    };
    overlay.messageReceiver = overlayReceiver_.get();
    overlay.window = overlayWindow_.get();
    overlay.keyListener = overlayKeys_.get();
    overlay.launcher = env_.Launcher.get();
    overlay.ipcServer = &ipcServer_;
    overlay.ownProcessId = env_.ProcessId;
    overlay.wine = env_.WineEnvironments.get();
    overlay.relays = env_.PipeRelays.get();
    overlay.wineWindows = env_.WineWindows.get();
    overlay.log = services_.GetService<shared::ILogger<OverlayLaunchService>>();
    overlay.pipeLog = services_.GetService<shared::ILogger<host::IpcServer>>();
    overlay_ = std::make_unique<OverlayLaunchService>(std::move(overlay));
    // The tray menu depends on HasOverlayProcess, so a change of the overlay's process has to
    // rebuild it.
    overlay_->SetOverlayProcessChangedHandler([this] { RefreshTrayMenu(); });
    // Last, so that an exception from a step above leaves `current` null and another App can still
    // be made.
    current = this;
}

App::~App() {
    *alive_ = false;
    // The window goes before the container that its message receiver came from.
    mainWindow_.reset();
    tray_.reset();
    // The watcher and the key listener stop their threads before what their handlers use goes.
    services_.Clear();
    watcher_.reset();
    listener_.reset();
    // Cleared only now, so Current() still finds this App while the steps above run.
    current = nullptr;
}

void App::ConfigureAppServices(ServiceContainer& services) {
    // The loggers are registered before anything else because the process watcher below already
    // asks the container for one. Without MakeLog, each category gets a TextLogSink on the data
    // folder.
    if (env_.MakeLog) {
        services.AddTransientLoggers(env_.MakeLog);
    } else {
        services.AddTransientLoggers([data = env_.LocalApplicationData](std::string_view category) {
            return std::make_shared<TextLogSink>(category, data);
        });
    }

    auto config = std::make_shared<shared::AppConfig>(env_.LocalApplicationData);
    services.AddInstance(config);

    listener_ = std::make_shared<shared::KeyListener>(*config, env_.OpenForegroundWindow());
    listener_->SubscribeKeyPressed([this](const shared::WebMessageJson& raised) {
        // The listener is subscribed to before the constructor has made overlay_, so a key pressed
        // in between is ignored.
        if (overlay_) overlay_->ForwardKeyToOverlay(raised);
    });
    services.AddInstance(listener_);

    services.AddSingleton<shared::KeyBinder>([this, config](ServiceContainer&) {
        return std::make_shared<shared::KeyBinder>(*config, env_.OpenForegroundWindow());
    });

    // The watcher is given the install folder as it is now, whereas the game configuration in
    // AddMessageServices gets a function that asks for it at each call.
    watcher_ = std::make_shared<shared::ProcessWatcher>(
        env_.GameInstall->InstallFolder(), env_.MakeWatcherPlatform(),
        services.GetService<shared::ILogger<shared::ProcessWatcher>>());
    watcher_->SubscribeProcessChanged(
        [this](shared::ProcessState state, std::optional<shared::GameProcess> process) {
            OnGameProcessChanged(state, process);
        });
    services.AddInstance(watcher_);

    // Without a way to listen, the login service stays unregistered. LoginIdentifierService can
    // still be built, since it is given an AuthorizationFlowFromContainer, which looks for the
    // real service only when a login starts.
    if (env_.ListenOnLoopback) {
        services.AddSingleton<IAuthorizationFlowService>([this](ServiceContainer&) {
            AuthorizationFlowService::Dependencies login;
            login.listen = env_.ListenOnLoopback;
            login.shell = env_.Shell;
            login.postToUi = [this](std::function<void()> work) { PostToUi(std::move(work)); };
            login.apiAddress = env_.Addresses.Api();
            // The window exists, with its region prefix set, before its page can ask for a login.
            login.webAppAddress = [this] {
                return mainWindow_ ? mainWindow_->WebAppAddress() : env_.Addresses.WebApp("");
            };
            login.cookieDomain = env_.Addresses.CookieDomain;
            return std::make_shared<AuthorizationFlowService>(std::move(login));
        });
    }

    AddMessageServices(services);
}

void App::ReportMissingWindowDesktop() {
    // Both the function and its answer may be absent, and then nothing is logged. A reported lack
    // is only a warning: start-up goes on.
    if (!env_.MissingWindowDesktop) return;
    if (const std::optional<std::string> missing = env_.MissingWindowDesktop()) {
        services_.GetRequiredService<shared::ILogger<App>>()->LogWarning(
            *missing +
            ": the key listener, the key capture, the window capture and the game window's "
            "look-up find no window");
    }
}

// Many of these services are handed dereferenced pointers, so their factories first resolve the
// shared pointers and then pass them to Holding with the result; otherwise a service could outlive
// something it refers to. Several factories also capture `this`, so they must not run once the App
// is gone.
void App::AddMessageServices(ServiceContainer& services) {
    using shared::IAppConfigurationService;
    using Services = ServiceContainer;

    services.AddSingleton<IMainController>([](Services& c) {
        auto watcher = c.GetRequiredService<shared::ProcessWatcher>();
        return Holding<IMainController>(std::make_shared<MainController>(*watcher), watcher);
    });
    services.AddSingleton<IAppConfigurationService>([this](Services& c) {
        auto config = c.GetRequiredService<shared::AppConfig>();
        auto keyBinder = c.GetRequiredService<shared::KeyBinder>();
        // The window may not exist yet when this service is built, so its native id is looked up
        // only when it is asked for; 0 means there is no window.
        AppConfigurationService::KeyCaptureDevices keyCapture{
            env_.OpenKeyboard, env_.OpenMouse, [this]() -> platform::WindowId {
                return mainWindow_ ? mainWindow_->View().NativeId() : 0;
            }};
        GameConfiguration::Dependencies game{
            [install = env_.GameInstall] { return install->InstallFolder(); }, env_.Addresses.Api(),
            env_.MakeHttpClient};
        auto service = std::make_shared<AppConfigurationService>(
            c.GetRequiredService<shared::ILogger<AppConfigurationService>>(), *config, *keyBinder,
            std::move(keyCapture), std::move(game));
        return Holding<IAppConfigurationService>(service, config, keyBinder);
    });
    services.AddSingleton<engine::IRouteEditorService>([this](Services&) {
        engine::RouteEditorService::Options options;
        // The route worker below gets a RoutesFolder made from the same data folder, so both work
        // on the same route files.
        options.Routes = engine::RoutesFolder::OfUser(env_.LocalApplicationData);
        options.RoadsFile = {env_.LocalApplicationData,
                             engine::RoadsFileUnder(env_.LocalApplicationData)};
        options.Shell = env_.Shell;
        return std::make_shared<engine::RouteEditorService>(std::move(options));
    });
    services.AddSingleton<engine::IRouteWorker>([this](Services& c) {
        engine::RouteWorker::Services engineServices{
            .ApiBaseAddress = env_.Addresses.Api(),
            .MakeHttpClient = env_.MakeHttpClient,
            .WindowCapture = env_.MakeWindowCapture ? env_.MakeWindowCapture() : nullptr,
            .FeaturesFile = {env_.LocalApplicationData,
                             engine::FeaturesFilePath(env_.LocalApplicationData)},
            .Routes = engine::RoutesFolder::OfUser(env_.LocalApplicationData),
            .ReleaseFreeMemory = env_.ReleaseFreeMemory,
        };
        // The worker is handed shared pointers, so it is returned without Holding. It gets the
        // game's window as a function because the game may start or end during the worker's life.
        return std::make_shared<engine::RouteWorker>(
            c.GetRequiredService<IAppConfigurationService>(),
            [watcher = watcher_]() -> platform::WindowId { return watcher->WindowHandle(); },
            c.GetRequiredService<shared::ILogger<engine::PositionReader>>(),
            std::move(engineServices),
            c.GetRequiredService<shared::AppConfig>()->States.RouteHashKeyBytes());
    });

    services.AddSingleton<LayoutIdentifierService>([](Services& c) {
        auto controller = c.GetRequiredService<IMainController>();
        auto configuration = c.GetRequiredService<IAppConfigurationService>();
        return Holding(std::make_shared<LayoutIdentifierService>(*controller, *configuration),
                       controller, configuration);
    });
    services.AddSingleton<AppIdentifierService>([](Services& c) {
        auto configuration = c.GetRequiredService<IAppConfigurationService>();
        return Holding(std::make_shared<AppIdentifierService>(*configuration), configuration);
    });
    services.AddSingleton<SettingsIdentifierService>([this](Services& c) {
        auto configuration = c.GetRequiredService<IAppConfigurationService>();
        // ipcServer_ is a member of the App and cannot be held like the configuration, so it has
        // to outlast this service. The destructor clears the container before the members go.
        return Holding(std::make_shared<SettingsIdentifierService>(*configuration, ipcServer_),
                       configuration);
    });
    services.AddSingleton<EditorIdentifierService>([](Services& c) {
        auto editor = c.GetRequiredService<engine::IRouteEditorService>();
        return Holding(std::make_shared<EditorIdentifierService>(*editor), editor);
    });
    services.AddSingleton<OverlayIdentifierService>([](Services& c) {
        auto configuration = c.GetRequiredService<IAppConfigurationService>();
        auto editor = c.GetRequiredService<engine::IRouteEditorService>();
        auto worker = c.GetRequiredService<engine::IRouteWorker>();
        return Holding(std::make_shared<OverlayIdentifierService>(
                           *configuration, *editor, *worker,
                           c.GetRequiredService<shared::ILogger<OverlayIdentifierService>>()),
                       configuration, editor, worker);
    });
    services.AddSingleton<LoginIdentifierService>([this](Services&) {
        // Made for this login service alone and kept alive by Holding. The web view is looked up
        // at each call and is null while there is no window.
        auto flow = std::make_shared<AuthorizationFlowFromContainer>();
        return Holding(std::make_shared<LoginIdentifierService>(
                           *flow,
                           [this]() -> platform::IWebView* {
                               return mainWindow_ ? mainWindow_->WebView() : nullptr;
                           }),
                       flow);
    });
    // Asking for this one service builds the whole chain: the six identifier services and, through
    // them, the controller, the configuration, the route editor and the route worker.
    services.AddSingleton<IMessageReceiverService>([](Services& c) {
        auto layout = c.GetRequiredService<LayoutIdentifierService>();
        auto app = c.GetRequiredService<AppIdentifierService>();
        auto settings = c.GetRequiredService<SettingsIdentifierService>();
        auto editor = c.GetRequiredService<EditorIdentifierService>();
        auto overlay = c.GetRequiredService<OverlayIdentifierService>();
        auto login = c.GetRequiredService<LoginIdentifierService>();
        return Holding<IMessageReceiverService>(
            std::make_shared<MessageReceiverService>(*layout, *app, *settings, *editor, *overlay,
                                                     *login),
            layout, app, settings, editor, overlay, login);
    });
}

App& App::Current() {
    if (current == nullptr) throw std::logic_error("no application object exists");
    return *current;
}

std::shared_ptr<platform::IDispatcher> App::DispatcherQueue() {
    // Null until OnLaunched has set it, so a caller has to allow for that.
    return Current().dispatcher_;
}

// Makes the window at the first call and returns the same one afterwards. mainWindow_ is set only
// when the window is complete, so a step that throws before that leaves it empty and the next call
// starts over.
MainWindow& App::MainWindow() {
    App& app = Current();
    if (!app.mainWindow_) {
        host::MainWindow::Dependencies window;
        // Builds the message services while mainWindow_ is still null, which is why those that
        // need the window were given functions that look it up later.
        window.Receiver = GetService<IMessageReceiverService>();
        window.Config = GetService<shared::AppConfig>();
        window.Logger = GetService<shared::ILogger<host::MainWindow>>();
        window.View = app.env_.MakeWindowView();
        window.Dispatcher = app.env_.Loop->Dispatcher();
        // Without the checks start-up cannot verify the installer: the window shows its error
        // state.
        if (app.env_.MakeStartupChecks) window.Checks = app.env_.MakeStartupChecks();
        window.Shell = app.env_.Shell;
        window.ExitApplication = [&app] { app.Exit(); };
        window.Background = [](std::function<void()> work) {
            BackgroundTask::Run(std::move(work));
        };
        window.Addresses = app.env_.Addresses;
        window.LocalApplicationData = app.env_.LocalApplicationData;
        window.StartDelay = app.env_.StartDelay;
        app.mainWindow_ = std::make_unique<host::MainWindow>(std::move(window));
        // The menu's state includes IsVisible, so showing or hiding the window has to rebuild it.
        app.mainWindow_->VisibilityChanged.Subscribe([&app] { app.RefreshTrayMenu(); });
    }
    return *app.mainWindow_;
}

CurrentIpcServer& App::IpcServer() {
    return Current().ipcServer_;
}

void App::OnLaunched() {
    // Makes the window, and with it the message services. Setting dispatcher_ after that lets
    // through the work that the overlay launch posts.
    host::MainWindow& window = MainWindow();
    dispatcher_ = env_.Loop->Dispatcher();

    // Used where the theme has no icon of its own; an empty path when the environment names none.
    std::filesystem::path applicationIcon = env_.ApplicationIcon.value_or("");
    platform::Theme theme = theme_->Current();
    window.View().SetIcon(env_.Icons.WindowIcon(theme).value_or(applicationIcon));

    tray_ = env_.MakeTrayIcon();
    tray_->SetTooltip("Vorlix Lumo");
    tray_->SetIcon(env_.Icons.TrayIcon(theme).value_or(applicationIcon));
    // The handler changes nothing itself: it posts the work, so the icons are replaced on the UI
    // loop.
    theme_->SetChangedHandler([this] { PostToUi([this] { RefreshThemeIcons(); }); });
    tray_->SetVisible(true);
    tray_->SetClickHandler([this] {
        MainWindow().Show();
        MainWindow().BringToFront();
    });
    // Builds the first menu. It has to follow the creation of both the window and the tray icon,
    // because RefreshTrayMenu returns at once while either is missing.
    RefreshTrayMenu();

    window.Show();
    window.BringToFront();
}

void App::Run() {
    // The window and the tray icon are in place before the loop starts. Exit ends the loop by
    // telling it to quit.
    OnLaunched();
    env_.Loop->Run();
}

void App::Exit() {
    env_.Loop->Quit();
}

void App::RunOverlay() {
    overlay_->RunOverlay();
}

void App::RefreshTrayMenu() {
    // A change of the game's state can lead here before OnLaunched has made the icon. Nothing is
    // lost by returning, since OnLaunched calls this method itself.
    if (!tray_ || !mainWindow_) return;
    // The menu is built anew from a snapshot of three facts: whether the window is visible, the
    // game runs and the overlay has a process. A change in one of them must lead back here or the
    // menu goes stale.
    TrayMenuState state{mainWindow_->IsVisible(), GameRuns(watcher_->State()),
                        overlay_->HasOverlayProcess()};
    TrayMenuActions actions{[this] { MainWindow().Hide(); },
                            [this] {
                                MainWindow().Show();
                                MainWindow().BringToFront();
                            },
                            [this] { RunOverlay(); }, [this] { overlay_->CloseOverlay(); },
                            // The icon goes after the menu's click has been handled.
                            [this] {
                                PostToUi([this] {
                                    // Checked when the posted work runs, not at the click, as the
                                    // icon may have gone in between.
                                    if (tray_) tray_->Remove();
                                    Exit();
                                });
                            }};
    tray_->SetMenu(BuildTrayMenu(state, actions));
}

void App::OnGameProcessChanged(shared::ProcessState state,
                               const std::optional<shared::GameProcess>& process) {
    // overlay_ is null while the constructor is still at work, since the watcher is subscribed to
    // before the overlay launch is made. The overlay is told directly, on the calling thread; only
    // the menu is left to the UI loop.
    if (overlay_) overlay_->OnGameProcessChanged(state, process);
    PostToUi([this] { RefreshTrayMenu(); });
}

void App::RefreshThemeIcons() {
    platform::Theme theme = theme_->Current();
    // A theme without an icon leaves the present one in place, unlike OnLaunched, which falls back
    // to the application icon. The same holds for the tray icon below.
    if (auto icon = env_.Icons.WindowIcon(theme); icon && mainWindow_) {
        mainWindow_->View().SetIcon(*icon);
    }
    if (auto icon = env_.Icons.TrayIcon(theme); icon && tray_) tray_->SetIcon(*icon);
}

void App::PostToUi(std::function<void()> work) {
    // Taken from the loop and not from dispatcher_, so that a watcher event can be posted before
    // OnLaunched has set that member.
    std::shared_ptr<platform::IDispatcher> dispatcher = env_.Loop->Dispatcher();
    dispatcher->Post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

}  // namespace host
