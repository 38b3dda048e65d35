#pragma once
// The game-process watcher: knows whether the game runs and which window is its main window.
// The game runs as "gta_sa.exe" or "proxy_sa.exe", started by the multiplayer launcher
// "Multi Theft Auto.exe" from the game's install folder. At its start the watcher looks for a
// game already running; from then on it follows process starts and stops, waits for a newly
// started game's main window, and reports every change of state to its subscribers.
#include <atomic>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop/window_lookup.h"
#include "platform/process_watch/process_events.h"
#include "platform/process_watch/process_query.h"
#include "shared/services/ilogger.h"
#include "shared/watcher/iprocess_watcher.h"
#include "shared/watcher/process_state.h"

namespace shared {

// The game process a report is about.
struct GameProcess {
    platform::ProcessId Id = 0;
    platform::WindowId MainWindowHandle = 0;
};

class ProcessWatcher final : public IProcessWatcher {
public:
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.Shared.ProcessWatcher";

    // Called with the new state and the game process it concerns (none for Launching and
    // UnExists), on the thread that changed the state.
    using ProcessChangedHandler = std::function<void(ProcessState, std::optional<GameProcess>)>;

    // The platform services the watcher works with.
    struct Platform {
        std::unique_ptr<platform::IProcessEvents> Events;  // opened, not yet started
        std::shared_ptr<platform::IProcessQuery> Processes;
        std::shared_ptr<platform::IWindowLookup> Windows;
    };

    // `installFolder` is the game's install folder, or none when it is not registered. Writes
    // one line to the log saying how process starts and stops are followed. "PROCESS LAUNCHED"
    // goes to `console`.
    ProcessWatcher(std::optional<std::string> installFolder, Platform platform,
                   std::shared_ptr<ILogger<ProcessWatcher>> logger,
                   std::ostream& console = std::cout);
    // Stops following events and waits for the games being followed to be let go.
    ~ProcessWatcher() override;
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    // ProcessChanged: adds a subscriber.
    void SubscribeProcessChanged(ProcessChangedHandler handler);

    // The first call starts watching; a game already running is reported before it returns.
    // Later calls do nothing. Failures of the event source are raised to the caller.
    void StartWatcher() override;

    ProcessState State() const override { return state_.load(); }
    // The game's main window, 0 when none.
    platform::WindowId WindowHandle() const override { return windowHandle_.load(); }

private:
    void SearchActiveProcess();
    void HandleExisting(const platform::IProcess& process);
    bool IsChildOfMta(platform::ProcessId parentId) const;
    static platform::ProcessId GetParentProcessId(const platform::IProcess& process);
    void OnProcessStart(const platform::ProcessStartEvent& event);
    void OnProcessStop(const platform::ProcessStopEvent& event);

    // Checks the followed game once: true when following it has ended (it exited or has its
    // window now).
    bool CheckStartedGame(const platform::IProcess& process);
    // Checks every 160 ms on a thread of its own until CheckStartedGame ends it.
    void FollowStartedGame(std::shared_ptr<platform::IProcess> process);
    void Record(ProcessState state, platform::ProcessId id, platform::WindowId window);
    void Raise(ProcessState state, std::optional<GameProcess> process);

    const std::optional<std::string> installFolder_;
    std::shared_ptr<platform::IProcessQuery> processes_;
    std::shared_ptr<platform::IWindowLookup> windows_;
    std::shared_ptr<ILogger<ProcessWatcher>> logger_;
    std::ostream& console_;

    std::mutex handlersMutex_;
    std::vector<ProcessChangedHandler> handlers_;

    std::atomic<ProcessState> state_{ProcessState::UnExists};
    std::atomic<platform::WindowId> windowHandle_{0};
    std::atomic<platform::ProcessId> recordedId_{0};
    std::atomic<bool> started_{false};

    struct Follower {
        std::jthread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::mutex followersMutex_;
    std::list<Follower> followers_;

    // Destroyed first, so that no event arrives while the rest is taken down.
    std::unique_ptr<platform::IProcessEvents> events_;
};

}  // namespace shared
