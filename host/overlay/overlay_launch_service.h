#pragma once
// The overlay program's launch and lifetime. When the game's window exists (or the user asks in
// the tray menu) the overlay program is started over it with a fresh private pipe; its lines
// are answered through the message receiver, the key listener is started when it asks for it
// and raised key bindings are pushed to it; when the overlay exits, or the game's log shows the
// client's shutdown, everything is stopped again.
//
// Threads: the launch and both stop sequences run on the UI thread (posted there), which is also
// the only thread that changes the overlay process and the current pipe server. The pipe's
// lines arrive on the pipe server's thread, key pushes on the key listener's thread, the
// overlay's exit on a launcher thread and the client's shutdown on the log watcher's thread.
//
// An overlay program that is a Windows program runs under Wine in the game's prefix, where a
// relay of ours owns the pipe for it (platform/pipe_relay.h): the relay starts first, the
// overlay once the relay's pipe waits for it, and the relay stops with the overlay. A relay that
// ends by itself is written to the log and stops the overlay; so is a launch that cannot start
// the overlay for want of Wine. Window handles cross over with the prefix's names for them: the
// overlay gets the game's window as the prefix's handle of it (0 when the prefix does not show
// it, which is logged), and the window handle it asks the key listener for is taken back to the
// X11 window that the foreground window is compared with.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/imessage_receiver_service.h"
#include "host/overlay/current_ipc_server.h"
#include "host/overlay/ioverlay_key_listener.h"
#include "host/overlay/ioverlay_window.h"
#include "host/overlay/overlay_hook.h"
#include "platform/pipes/pipe_relay.h"
#include "platform/processes/process_launcher.h"
#include "platform/wine/game_install.h"
#include "platform/wine/wine_environment.h"
#include "platform/wine/wine_windows.h"
#include "shared/keys/web_message_json.h"
#include "shared/services/ilogger.h"
#include "shared/watcher/process_watcher.h"

namespace host {

// Where the overlay program lives: "VORLIXAPP/LUMO/vorlum3overlay.exe" under the local
// application-data folder.
std::filesystem::path OverlayProgramPath();

class OverlayLaunchService {
public:
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.App";

    // Everything but writeConsole and the logs is required; wine, relays and wineWindows only
    // for an overlay program that is a Windows program.
    struct Dependencies {
        // The overlay program to start. It is started only from where nobody else can change
        // or swap it (platform::CheckProgram); otherwise the launch is logged and ends.
        std::filesystem::path overlayProgram;
        // Queues work for the UI thread; empty while the UI thread's queue is not known.
        std::function<void(std::function<void()>)> postToUi;
        // The game's main window as the process watcher holds it now.
        std::function<std::int64_t()> gameWindowHandle;
        // Where the console lines go; the standard output when empty.
        std::function<void(const std::string&)> writeConsole;
        // The game's install folder, read afresh at each launch.
        platform::IGameInstall* gameInstall = nullptr;
        IMessageReceiverService* messageReceiver = nullptr;
        IOverlayWindow* window = nullptr;
        IOverlayKeyListener* keyListener = nullptr;
        platform::IProcessLauncher* launcher = nullptr;
        CurrentIpcServer* ipcServer = nullptr;
        int ownProcessId = 0;
        // Where the game's Windows programs run, and the relays that take the pipe there.
        platform::IWineEnvironments* wine = nullptr;
        platform::IPipeRelays* relays = nullptr;
        // The handles of the prefix's windows, for the windows the overlay and we pass each other.
        platform::IWineWindows* wineWindows = nullptr;
        // Why an overlay could not start or was stopped; the pipe server's own entries.
        std::shared_ptr<shared::ILogger<OverlayLaunchService>> log;
        std::shared_ptr<shared::ILogger<IpcServer>> pipeLog;
    };

    explicit OverlayLaunchService(Dependencies dependencies);
    OverlayLaunchService(const OverlayLaunchService&) = delete;
    OverlayLaunchService& operator=(const OverlayLaunchService&) = delete;

    // The process watcher's ProcessChanged: launches the overlay when a game process is given and
    // its state is AlreadyRunning or Running (its main window exists). The game process is
    // remembered: a Windows overlay runs in its Wine prefix.
    void OnGameProcessChanged(shared::ProcessState state,
                              const std::optional<shared::GameProcess>& process);

    // Posts the launch to the UI thread and returns; does nothing while the UI thread's queue is
    // not known. From any thread.
    void RunOverlay();

    // The pipe server's per-line handler: a line holding "startlistener" starts the key
    // listener (no reply); any other line goes to the message receiver and a reply is written
    // back on the pipe. Throws for a line that cannot be handled (the pipe server drops it).
    void HandleOverlayMessage(const std::string& line);

    // The key listener's KeyPressed: pushes the raised binding to the overlay as an envelope
    // with identifier "overlay", the binding's action followed by "pressed" as action and "[]"
    // as data. Does nothing without a pipe server.
    void ForwardKeyToOverlay(const shared::WebMessageJson& raised);

    // The overlay program has exited, by itself or killed: writes "Process killed" and posts the
    // stop to the UI thread.
    void OnOverlayExited();

    // The game's log showed the client's shutdown: stops `hook` and posts the kill of the
    // overlay and the stop to the UI thread.
    void OnGameClientClosed(OverlayHook& hook);

    // Called on the UI thread after an overlay program was started or forgotten.
    void SetOverlayProcessChangedHandler(std::function<void()> changed) {
        overlayProcessChanged_ = std::move(changed);
    }

    // UI thread: whether an overlay program is held.
    bool HasOverlayProcess() const;

    // UI thread: the tray's "Close Overlay": posts the kill of the overlay with everything it
    // started; its exit then does the rest. Nothing when no overlay is held by then.
    void CloseOverlay();

private:
    void Launch();
    // Runs one step of the launch; a failure ends the launch with a console line.
    void LaunchStep(const std::function<void()>& step);
    void FinishLaunch(const std::string& installFolder, const std::vector<BrowserCookie>& cookies);
    void StartOverlay(const std::string& cookie, const std::filesystem::path& program);
    // The Windows overlay: its relay and pipe server now, the program once the pipe waits.
    void StartOverlayInWine(const std::string& installFolder, const std::string& cookie,
                            const std::filesystem::path& program);
    struct WineLaunch;
    struct OverlayPrefix;
    struct ParentWindow;
    void FinishWineLaunch(const WineLaunch& launch, const std::optional<std::string>& failure,
                          const ParentWindow& parent);
    // A line from the overlay; `prefix` is where it runs when it is a Windows program.
    void HandleOverlayLine(const std::string& line, OverlayPrefix* prefix);
    // The X11 window of the overlay's window `handle` in its prefix; 0 when it is not found.
    std::int64_t OverlayWindowOnDesktop(OverlayPrefix& prefix, std::int64_t handle) const;
    // A relay ended by itself (on the relay's thread).
    void OnRelayEnded(int generation, const std::string& why);
    void LogError(const std::string& message) const;
    void LogWarning(const std::string& message) const;
    void WatchGameLog(const std::string& installFolder);
    void StopPipeAndListener();
    void Post(std::function<void()> work) const;
    std::vector<std::string> CommandLine(std::int64_t parentWindow, const std::string& pipeName,
                                         const std::string& cookie) const;

    Dependencies deps_;
    // UI thread only.
    std::shared_ptr<platform::ILaunchedProcess> overlayProcess_;
    std::shared_ptr<platform::IPipeRelay> relay_;
    int relayGeneration_ = 0;
    bool launching_ = false;
    std::vector<std::unique_ptr<OverlayHook>> logWatchers_;
    std::function<void()> overlayProcessChanged_;
    // The game process last reported running, 0 when none; from the watcher's thread.
    std::atomic<platform::ProcessId> gameProcess_{0};
    // Work that finishes on the UI thread after this service is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
