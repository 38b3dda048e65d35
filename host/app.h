#pragma once
// The application object: builds every long-lived service before any window exists, keeps the
// few objects the rest of the host reaches without the container (the UI dispatcher, the main
// window, the overlay's pipe server), and on launch shows the main window and the tray icon.
//
// One App exists at a time; App::Current() is it. Everything but GetService and RunOverlay runs
// on the UI thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/imessage_receiver_service.h"
#include "host/base/service_addresses.h"
#include "host/base/service_container.h"
#include "host/overlay/current_ipc_server.h"
#include "host/overlay/overlay_key_listener.h"
#include "host/overlay/overlay_launch_service.h"
#include "host/window/istartup_checks.h"
#include "host/window/main_window.h"
#include "host/window/theme_icons.h"
#include "platform/desktop/input_devices.h"
#include "platform/desktop/shell.h"
#include "platform/desktop/system_theme.h"
#include "platform/desktop/tray_icon.h"
#include "platform/desktop/ui_loop.h"
#include "platform/desktop/window_capture.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_listener.h"
#include "platform/pipes/pipe_relay.h"
#include "platform/processes/process_launcher.h"
#include "platform/wine/game_install.h"
#include "platform/wine/wine_environment.h"
#include "platform/wine/wine_windows.h"
#include "shared/keys/key_binder.h"
#include "shared/keys/key_listener.h"
#include "shared/settings/app_config.h"
#include "shared/watcher/process_watcher.h"

namespace host {

class App {
public:
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.App";

    // The desktop and the system the application runs on.
    struct Environment {
        platform::IUiLoop* Loop = nullptr;
        std::function<std::unique_ptr<platform::IMainWindowView>()> MakeWindowView;
        std::function<std::unique_ptr<platform::ITrayIcon>()> MakeTrayIcon;
        std::function<std::unique_ptr<platform::ISystemTheme>()> MakeSystemTheme;
        std::function<std::shared_ptr<platform::IForegroundWindow>()> OpenForegroundWindow;
        std::function<shared::ProcessWatcher::Platform()> MakeWatcherPlatform;
        std::shared_ptr<platform::IGameInstall> GameInstall;
        std::shared_ptr<platform::IShell> Shell;
        std::shared_ptr<platform::IProcessLauncher> Launcher;
        // Where a Windows overlay runs (the game's Wine prefix), the relays that carry its pipe
        // there and the prefix's names of windows; without them only an overlay that is no
        // Windows program can start.
        std::shared_ptr<platform::IWineEnvironments> WineEnvironments;
        std::shared_ptr<platform::IPipeRelays> PipeRelays;
        std::shared_ptr<platform::IWineWindows> WineWindows;
        // The devices a key capture listens to, a new HTTP client with default settings, and
        // the capture of the game window's radar.
        std::function<std::shared_ptr<platform::IKeyboardDevice>()> OpenKeyboard;
        std::function<std::shared_ptr<platform::IMouseDevice>()> OpenMouse;
        std::function<std::unique_ptr<platform::IHttpClient>()> MakeHttpClient;
        std::function<std::shared_ptr<platform::IWindowCapture>()> MakeWindowCapture;
        // Why the desktop of other programs' windows, which the devices, the capture and the
        // game window's look-up read, is not there; nothing when it is (or unknown).
        std::function<std::optional<std::string>()> MissingWindowDesktop;
        // Hands the memory the allocator keeps free back to the system (after a route
        // activation); none: the memory stays with the process.
        std::function<void()> ReleaseFreeMemory;
        // The executable's own icon, used where the themed files are missing.
        std::optional<std::filesystem::path> ApplicationIcon;
        ThemeIcons Icons;
        ServiceAddresses Addresses;
        std::filesystem::path LocalApplicationData;
        std::filesystem::path OverlayProgram;
        int ProcessId = 0;
        // Makes the log behind each logger; none: the text log in the logs folder of
        // LocalApplicationData.
        ServiceContainer::LogFactory MakeLog;
        // The main window's region and update checks; none: the window shows its error state.
        std::function<std::shared_ptr<IStartupChecks>()> MakeStartupChecks;
        // Opens the login's one-shot callback listener on 127.0.0.1 (no login service without).
        std::function<std::unique_ptr<platform::ILoopbackListener>(const std::string& path)>
            ListenOnLoopback;
        std::chrono::milliseconds StartDelay{1000};

        // This machine's desktop and system, with `loop` as the UI loop, talking to the
        // companion service at `addresses`.
        static Environment ThisDesktop(platform::IUiLoop& loop, ServiceAddresses addresses = {});
    };

    // Builds the service container; the settings file is loaded (or made) now, the key
    // listener and the game-process watcher are made with their handlers attached.
    explicit App(Environment environment);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The application object that exists now.
    static App& Current();

    // The registered service of type T; throws std::invalid_argument naming T when T is not
    // registered. Any thread.
    template <class T>
    static std::shared_ptr<T> GetService() {
        return Current().services_.GetRequiredService<T>();
    }

    // The UI thread's dispatcher, null until OnLaunched.
    static std::shared_ptr<platform::IDispatcher> DispatcherQueue();
    // The one main window, made at its first use.
    static host::MainWindow& MainWindow();
    // The running overlay's pipe server, or none.
    static CurrentIpcServer& IpcServer();

    // Shows the main window and the tray icon (their icons by the desktop's theme).
    void OnLaunched();
    // OnLaunched, then the UI loop until the application is told to exit.
    void Run();
    // Ends the UI loop.
    void Exit();

    // Posts the overlay's launch to the UI thread; any thread.
    void RunOverlay();
    // Hands the tray icon a menu for the state now (the window's visibility, the game, the
    // overlay); called whenever one of them changes.
    void RefreshTrayMenu();

    shared::ProcessWatcher& Watcher() { return *watcher_; }
    shared::KeyListener& Listener() { return *listener_; }
    platform::ITrayIcon* Tray() { return tray_.get(); }
    OverlayLaunchService& Overlay() { return *overlay_; }

private:
    void ConfigureAppServices(ServiceContainer& services);
    // The main controller, the configuration, route-editor and route-worker services, the six
    // identifier services and the message receiver, each made at its first resolution.
    void AddMessageServices(ServiceContainer& services);
    // Says once in the log when the desktop of other programs' windows is not there (a Wayland
    // session without Xwayland): the parts that read it then find no window.
    void ReportMissingWindowDesktop();
    void OnGameProcessChanged(shared::ProcessState state,
                              const std::optional<shared::GameProcess>& process);
    void RefreshThemeIcons();
    void PostToUi(std::function<void()> work);

    Environment env_;
    ServiceContainer services_;
    std::shared_ptr<shared::KeyListener> listener_;
    std::shared_ptr<shared::ProcessWatcher> watcher_;
    std::unique_ptr<OverlayKeyListener> overlayKeys_;
    CurrentIpcServer ipcServer_;
    std::unique_ptr<IOverlayWindow> overlayWindow_;
    std::unique_ptr<IMessageReceiverService> overlayReceiver_;
    std::unique_ptr<OverlayLaunchService> overlay_;
    std::shared_ptr<platform::IDispatcher> dispatcher_;
    std::unique_ptr<host::MainWindow> mainWindow_;
    std::unique_ptr<platform::ITrayIcon> tray_;
    std::unique_ptr<platform::ISystemTheme> theme_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
