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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/current_ipc_server.h"
#include "host/imessage_receiver_service.h"
#include "host/ioverlay_key_listener.h"
#include "host/ioverlay_window.h"
#include "host/overlay_hook.h"
#include "platform/game_install.h"
#include "platform/process_launcher.h"
#include "shared/watcher/process_watcher.h"
#include "shared/web_message_json.h"

namespace host {

// Where the overlay program lives: "VORLIXAPP/LUMO/vorlum3overlay.exe" under the local
// application-data folder.
std::filesystem::path OverlayProgramPath();

class OverlayLaunchService {
public:
    // Everything but writeConsole is required.
    struct Dependencies {
        // The overlay program to start.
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
    };

    explicit OverlayLaunchService(Dependencies dependencies);
    OverlayLaunchService(const OverlayLaunchService&) = delete;
    OverlayLaunchService& operator=(const OverlayLaunchService&) = delete;

    // The process watcher's ProcessChanged: launches the overlay when a game process is given and
    // its state is AlreadyRunning or Running (its main window exists).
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
    void StartOverlay(const std::string& cookie);
    void WatchGameLog(const std::string& installFolder);
    void StopPipeAndListener();
    void Post(std::function<void()> work) const;
    std::vector<std::string> CommandLine(const std::string& pipeName,
                                         const std::string& cookie) const;

    Dependencies deps_;
    // UI thread only.
    std::shared_ptr<platform::ILaunchedProcess> overlayProcess_;
    bool launching_ = false;
    std::vector<std::unique_ptr<OverlayHook>> logWatchers_;
    std::function<void()> overlayProcessChanged_;
};

}  // namespace host
