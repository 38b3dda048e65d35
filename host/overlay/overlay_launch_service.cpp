/*
 * Starts the overlay program for a running game and ties its process, pipe and log watcher
 * together. A launch passes through Launch, the update check and the cookie request to
 * FinishLaunch, which starts a native overlay at once or, for a Windows program, first a relay
 * and, once that listens, the overlay. Lines from the overlay come in on the pipe server's thread
 * and go to the key listener or the message receiver. launching_, overlayProcess_ and relay_ are
 * changed on the UI thread, which is why callbacks from elsewhere go through Post.
 */
#include "host/overlay/overlay_launch_service.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "contract/records/requests.h"
#include "host/base/background_task.h"
#include "host/login/authorization_flow_service.h"
#include "host/overlay/pipe_name.h"
#include "platform/files/paths.h"
#include "platform/processes/checked_program.h"

namespace host {

namespace {

constexpr std::string_view kSessionCookie = AuthorizationFlowService::kCookieName;
constexpr std::string_view kListenerRequest = "startlistener";
// Appended to the install folder as plain text, hence the leading slash: "/games/x" gives
// "/games/x/MTA/logs/logfile.txt".
constexpr std::string_view kGameLog = "/MTA/logs/logfile.txt";
constexpr std::string_view kClientShutdown = "CCore::~CCore";

}  // namespace

std::filesystem::path OverlayProgramPath() {
    return platform::OverlayProgramFile(platform::LocalApplicationData());
}

OverlayLaunchService::OverlayLaunchService(Dependencies dependencies)
    : deps_(std::move(dependencies)) {
    if (!deps_.writeConsole) {
        deps_.writeConsole = [](const std::string& line) {
            std::cout << line + '\n' << std::flush;
        };
    }
}

// Without a postToUi the work is dropped, so nothing that depends on the UI thread happens,
// launches included.
void OverlayLaunchService::Post(std::function<void()> work) const {
    if (deps_.postToUi) {
        deps_.postToUi(std::move(work));
    }
}

// A running game, whether found or just started, sets gameProcess_ and asks for an overlay; its
// end only clears the number and does not close the overlay here. Other states change nothing.
void OverlayLaunchService::OnGameProcessChanged(shared::ProcessState state,
                                                const std::optional<shared::GameProcess>& process) {
    if (process &&
        (state == shared::ProcessState::AlreadyRunning || state == shared::ProcessState::Running)) {
        gameProcess_ = process->Id;
        RunOverlay();
    } else if (state == shared::ProcessState::UnExists) {
        gameProcess_ = 0;
    }
}

void OverlayLaunchService::RunOverlay() {
    Post([this] { LaunchStep([this] { Launch(); }); });
}

// The stages of a launch run in here. An exception ends the launch with a console line and resets
// launching_, without which later launches would be refused.
void OverlayLaunchService::LaunchStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        launching_ = false;
        deps_.writeConsole(std::string("Overlay launch failed: ") + error.what());
    }
}

void OverlayLaunchService::Launch() {
    // A second request while one launch still waits for its checks is refused as well, so that
    // two overlays never start.
    if (overlayProcess_ || launching_) {
        return;
    }
    const std::optional<std::string> installFolder = deps_.gameInstall->InstallFolder();
    if (!installFolder) {
        return;
    }
    // Stays true across the update check and the cookie request; each way out of them has to reset
    // it.
    launching_ = true;
    deps_.window->UpdateOverlay(
        [this, folder = *installFolder](bool ready, std::exception_ptr failure) {
            LaunchStep([&] {
                if (failure) std::rethrow_exception(failure);
                if (!ready) {
                    launching_ = false;
                    return;
                }
                deps_.window->GetApiHostCookies([this, folder](std::vector<BrowserCookie> cookies) {
                    // Reset just before FinishLaunch within the same call on the UI thread, so no
                    // other launch can slip in between; the Wine path sets it again.
                    launching_ = false;
                    LaunchStep([&] { FinishLaunch(folder, cookies); });
                });
            });
        });
}

void OverlayLaunchService::FinishLaunch(const std::string& installFolder,
                                        const std::vector<BrowserCookie>& cookies) {
    // The first cookie of that name decides: if its value is empty, the launch ends even when
    // another follows.
    const auto cookie = std::find_if(cookies.begin(), cookies.end(), [](const BrowserCookie& c) {
        return c.Name == kSessionCookie;
    });
    if (cookie == cookies.end() || cookie->Value.empty()) {
        deps_.writeConsole("cookie not found");
        return;
    }
    // What starts is the program checked here, by a path nobody else can change meanwhile.
    platform::CheckedProgram program;
    try {
        program = platform::CheckProgram(deps_.overlayProgram);
    } catch (const platform::ProgramRefused& refused) {
        LogError(std::string("The overlay cannot start: ") + refused.what() + ".");
        return;
    }
    if (program.IsWindowsProgram) {
        StartOverlayInWine(installFolder, cookie->Value, program.Path);
        return;
    }
    StartOverlay(cookie->Value, program.Path);
    WatchGameLog(installFolder);
}

// The prefix "ru-" gives the region "ru", and an empty one the word "null". A parentWindow of 0
// means that the overlay gets no window.
std::vector<std::string> OverlayLaunchService::CommandLine(std::int64_t parentWindow,
                                                           const std::string& pipeName,
                                                           const std::string& cookie) const {
    const std::string prefix = deps_.window->RegionPrefix();
    return {"--parentHwnd", std::to_string(parentWindow),
            "--region",     prefix.empty() ? "null" : prefix.substr(0, 2),
            "--pid",        std::to_string(deps_.ownProcessId),
            "--ipc",        pipeName,
            "--cookie",     cookie};
}

void OverlayLaunchService::StartOverlay(const std::string& cookie,
                                        const std::filesystem::path& program) {
    const std::string pipeName = NewPipeName();
    auto server = std::make_shared<IpcServer>(pipeName, deps_.pipeLog);
    // The handler is attached before Start, which copies it, and the server is published before
    // Start too, so that a reply to the first line finds it.
    server->LineReceived = [this](const std::string& line) { HandleOverlayMessage(line); };
    deps_.ipcServer->Set(server);
    server->Start();
    deps_.writeConsole("ipc started " + pipeName);
    try {
        overlayProcess_ =
            deps_.launcher->Start(program, CommandLine(deps_.gameWindowHandle(), pipeName, cookie),
                                  [this] { OnOverlayExited(); });
    } catch (...) {
        // Without its program the pipe has nobody to serve.
        StopPipeAndListener();
        throw;
    }
    deps_.writeConsole("Process started");
    if (overlayProcessChanged_) overlayProcessChanged_();
}

struct OverlayLaunchService::OverlayPrefix {
    explicit OverlayPrefix(platform::WineEnvironment environment) : wine(std::move(environment)) {}

    platform::WineEnvironment wine;
    // Set once an overlay window that the prefix does not show has been logged.
    std::atomic<bool> unknownWindowLogged{false};
};

struct OverlayLaunchService::WineLaunch {
    std::shared_ptr<platform::IPipeRelay> relay;
    platform::WineEnvironment wine;
    std::filesystem::path program;
    std::string pipeName;
    std::string cookie;
    std::string installFolder;
};

// The game's window as the overlay in the prefix gets it.
struct OverlayLaunchService::ParentWindow {
    std::int64_t handle = 0;  // the prefix's handle of it; 0 for none
    // The game's X11 window when it was not found among the prefix's windows; 0 otherwise.
    platform::WindowId unknown = 0;

    static ParentWindow InPrefix(platform::WindowId gameWindow,
                                 const platform::WineEnvironment& wine,
                                 platform::IWineWindows& windows) {
        if (gameWindow == 0) return {};
        if (const auto handle = windows.HandleOf(wine, gameWindow)) return {*handle, 0};
        return {0, gameWindow};
    }
};

void OverlayLaunchService::StartOverlayInWine(const std::string& installFolder,
                                              const std::string& cookie,
                                              const std::filesystem::path& program) {
    WineLaunch launch{nullptr, {}, program, NewPipeName(), cookie, installFolder};
    try {
        // Read once, so the test and the value passed on are the same; 0 stands for no known game.
        const platform::ProcessId game = gameProcess_;
        launch.wine = deps_.wine->ForGame(game != 0 ? std::optional(game) : std::nullopt);
    } catch (const platform::WineMissing& missing) {
        LogError(std::string("The overlay cannot start: ") + missing.what() + ".");
        return;
    }
    // Raised before the relay starts, so that OnRelayEnded can tell this relay from earlier ones:
    // once generation 2 has begun, a late end of relay 1 is ignored.
    const int generation = ++relayGeneration_;
    try {
        launch.relay = deps_.relays->Start(
            launch.pipeName, launch.wine,
            [this, generation](const std::string& why) { OnRelayEnded(generation, why); });
    } catch (const platform::ProcessError& error) {
        LogError(std::string("The overlay cannot start: ") + error.what() + ".");
        return;
    }
    auto server =
        std::make_shared<IpcServer>(launch.pipeName, launch.relay->Listener(), deps_.pipeLog);
    // The prefix is shared with the handler, since lines are handled after this method has
    // returned; each launch gets its own, and with it a fresh unknownWindowLogged.
    server->LineReceived = [this, prefix = std::make_shared<OverlayPrefix>(launch.wine)](
                               const std::string& line) { HandleOverlayLine(line, prefix.get()); };
    relay_ = launch.relay;
    deps_.ipcServer->Set(server);
    server->Start();
    deps_.writeConsole("ipc started " + launch.pipeName);

    // The overlay starts once the relay's pipe waits for it, with the game's window as the
    // prefix names it (which Wine, running for the relay, can now tell); until then this launch
    // goes on.
    launching_ = true;
    // Waiting for the relay would block the UI thread, so it is done in a background task. The
    // task works on copies of what it needs and touches the service only after posting back, where
    // alive shows whether it still exists.
    BackgroundTask::Run([this, launch, post = deps_.postToUi, gameWindow = deps_.gameWindowHandle,
                         windows = deps_.wineWindows, alive = std::weak_ptr<bool>(alive_)] {
        const std::optional<std::string> failure = launch.relay->WaitUntilListening();
        ParentWindow parent;
        if (!failure) {
            parent = ParentWindow::InPrefix(static_cast<platform::WindowId>(gameWindow()),
                                            launch.wine, *windows);
        }
        if (!post) return;
        post([this, launch, failure, parent, alive] {
            if (alive.expired()) return;
            LaunchStep([&] { FinishWineLaunch(launch, failure, parent); });
        });
    });
}

void OverlayLaunchService::FinishWineLaunch(const WineLaunch& launch,
                                            const std::optional<std::string>& failure,
                                            const ParentWindow& parent) {
    // Reset first, so that no way out below leaves later launches blocked by it.
    launching_ = false;
    if (relay_ != launch.relay) {
        return;  // stopped while the relay started
    }
    if (failure) {
        LogError("The overlay cannot start: " + *failure + ".");
        StopPipeAndListener();
        return;
    }
    if (parent.unknown != 0) {
        // An X11 id means nothing to a Windows program; it gets no window instead.
        LogWarning("The overlay starts without the game's window: X11 window " +
                   std::to_string(parent.unknown) +
                   " was not found among the windows of its Wine prefix.");
    }
    try {
        overlayProcess_ = deps_.launcher->StartInWine(
            launch.wine, launch.program, CommandLine(parent.handle, launch.pipeName, launch.cookie),
            [this] { OnOverlayExited(); });
    } catch (...) {
        StopPipeAndListener();
        throw;
    }
    deps_.writeConsole("Process started");
    if (overlayProcessChanged_) overlayProcessChanged_();
    WatchGameLog(launch.installFolder);
}

void OverlayLaunchService::OnRelayEnded(int generation, const std::string& why) {
    Post([this, generation, why] {
        if (generation != relayGeneration_) return;
        // Reported even when the overlay, losing its pipe, exited first and its exit already
        // stopped everything.
        LogError("The overlay is stopped: " + why + ".");
        if (!relay_) return;
        // As when the overlay exits; killing it makes it exit, and its exit does the rest.
        if (overlayProcess_) overlayProcess_->KillTree();
        StopPipeAndListener();
    });
}

void OverlayLaunchService::LogError(const std::string& message) const {
    if (deps_.log) deps_.log->LogError(message, "");
}

void OverlayLaunchService::LogWarning(const std::string& message) const {
    if (deps_.log) deps_.log->LogWarning(message);
}

void OverlayLaunchService::WatchGameLog(const std::string& installFolder) {
    auto watcher = std::make_unique<OverlayHook>(installFolder + std::string(kGameLog),
                                                 std::string(kClientShutdown));
    // The reference stays good while logWatchers_ grows, because the vector moves the unique_ptr
    // and not the hook.
    OverlayHook& hook = *watcher;
    hook.Triggered().Subscribe([this, &hook] { OnGameClientClosed(hook); });
    logWatchers_.push_back(std::move(watcher));
}

void OverlayLaunchService::HandleOverlayMessage(const std::string& line) {
    HandleOverlayLine(line, nullptr);
}

// Called on the pipe server's thread for the client. prefix is null for a native overlay. An
// exception from parsing or from a service goes up to the pipe server, which drops the line and
// reads the next.
void OverlayLaunchService::HandleOverlayLine(const std::string& line, OverlayPrefix* prefix) {
    // A plain, case-sensitive search of the whole line, made before any parsing: a line holding
    // this text anywhere goes to the key listener and never to the message receiver.
    if (line.find(kListenerRequest) != std::string::npos) {
        const auto request = contract::FromJson<contract::ReceiverNintModelStringData>(line);
        if (!request) {
            return;
        }
        // The game's window is the watcher's X11 window already; a Windows overlay names its own
        // by the prefix's handle.
        const std::int64_t overlayWindow =
            prefix ? OverlayWindowOnDesktop(*prefix, request->Value) : request->Value;
        deps_.keyListener->StartListener(deps_.gameWindowHandle(), overlayWindow);
        return;
    }
    const std::optional<std::string> reply = deps_.messageReceiver->ExecuteMessage(line);
    if (!reply) {
        return;
    }
    // Fetched anew, since the server may have been taken away while the message was handled; the
    // reply is then dropped.
    if (const auto server = deps_.ipcServer->Get()) {
        server->SendAsync(*reply);
    }
}

std::int64_t OverlayLaunchService::OverlayWindowOnDesktop(OverlayPrefix& prefix,
                                                          std::int64_t handle) const {
    if (handle == 0) return 0;
    if (const auto window = deps_.wineWindows->X11WindowOf(prefix.wine, handle)) {
        return static_cast<std::int64_t>(*window);
    }
    // exchange returns the earlier value, so the warning appears once per prefix object, however
    // many requests come.
    if (!prefix.unknownWindowLogged.exchange(true)) {
        LogWarning("The overlay's window " + std::to_string(handle) +
                   " was not found among the windows of its Wine prefix: its key bindings are "
                   "heard over the game's window only.");
    }
    return 0;
}

// Sends the key as an envelope: the payload "f2" becomes the Action "f2pressed", and no payload
// gives "pressed". With no overlay connected the key is dropped.
void OverlayLaunchService::ForwardKeyToOverlay(const shared::WebMessageJson& raised) {
    const auto server = deps_.ipcServer->Get();
    if (!server) {
        return;
    }
    contract::ReceiverModel push;
    push.Identifier = "overlay";
    push.Action = raised.Payload.value_or("") + "pressed";
    push.Data = "[]";
    server->SendAsync(contract::ToJson(push));
}

// May be called more than once for one overlay, as after a kill and again on its exit: relay and
// server are taken out as they are stopped, so a second call finds neither and only clears the
// listener's flag.
void OverlayLaunchService::StopPipeAndListener() {
    // The relay first: a pipe server still waiting on it then ends at once.
    if (const auto relay = std::exchange(relay_, nullptr)) {
        relay->Stop();
    }
    if (const auto server = deps_.ipcServer->Take()) {
        server->Stop();
    }
    deps_.keyListener->ClearRunning();
}

// The only place that forgets the process, so a new launch is refused until the old overlay's exit
// has been handled. The process is cleared before overlayProcessChanged_ is called, so that the
// callback sees HasOverlayProcess return false.
void OverlayLaunchService::OnOverlayExited() {
    deps_.writeConsole("Process killed");
    Post([this] {
        overlayProcess_.reset();
        StopPipeAndListener();
        if (overlayProcessChanged_) overlayProcessChanged_();
    });
}

void OverlayLaunchService::OnGameClientClosed(OverlayHook& hook) {
    // On the watcher's own thread this returns without waiting and marks the hook disposed, so the
    // destructor that erase_if runs on the UI thread does not wait either.
    hook.Dispose();
    Post([this, &hook] {
        // The process is not forgotten here: killing it makes it exit, and its exit does that.
        if (overlayProcess_) {
            overlayProcess_->KillTree();
        }
        StopPipeAndListener();
        std::erase_if(logWatchers_, [&](const auto& watcher) { return watcher.get() == &hook; });
    });
}

// False also while a launch still waits for its checks or its relay.
bool OverlayLaunchService::HasOverlayProcess() const {
    return overlayProcess_ != nullptr;
}

// Only kills; the exit that follows clears the process and stops the pipe.
void OverlayLaunchService::CloseOverlay() {
    Post([this] {
        if (overlayProcess_) {
            overlayProcess_->KillTree();
        }
    });
}

}  // namespace host
