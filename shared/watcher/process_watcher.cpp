/*
 * Tracks the game through process start and stop events, plus one scan for a game that is already
 * running. A start counts only when the image is a game and its parent is the launcher from the
 * install folder. It is reported as Launching, then checked for a main window at once and
 * afterwards from a follower thread, until the window makes it Running or the process has exited.
 * The stop of the recorded process returns the state to UnExists. Events, followers and the scan
 * work on the same atomics, and handlers run on whichever thread made the change.
 */
#include "shared/watcher/process_watcher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>

#include "shared/settings/invariant_culture.h"
#include "shared/watcher/path_comparison.h"

namespace shared {
namespace {

constexpr std::string_view kLauncherName = "Multi Theft Auto";
constexpr std::string_view kLauncherFile = "/Multi Theft Auto.exe";
constexpr std::string_view kGameNames[] = {"gta_sa", "proxy_sa"};
// Must stay in lower case, since IsGameImage compares them with a lowered name. These carry the
// extension found in start events, unlike the names used for process queries.
constexpr std::string_view kGameImages[] = {"gta_sa.exe", "proxy_sa.exe"};
constexpr auto kWindowPollInterval = std::chrono::milliseconds(160);

std::string_view FileNamePart(std::string_view path) {
    // Either separator is accepted, so "C:\Games\gta_sa.exe" yields "gta_sa.exe".
    auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool IsGameImage(std::string_view imageFileName) {
    std::string name = ToLowerInvariant(FileNamePart(imageFileName));
    for (auto game : kGameImages) {
        if (name == game) return true;
    }
    return false;
}

}  // namespace

ProcessWatcher::ProcessWatcher(std::optional<std::string> installFolder, Platform platform,
                               std::shared_ptr<ILogger<ProcessWatcher>> logger,
                               std::ostream& console)
    : installFolder_(std::move(installFolder)),
      processes_(std::move(platform.Processes)),
      windows_(std::move(platform.Windows)),
      logger_(std::move(logger)),
      console_(console),
      events_(std::move(platform.Events)) {
    logger_->LogInformation(events_->Description());
    // The callback holds its own reference to the logger and does not capture the watcher.
    events_->OnTrouble(
        [logger = logger_](const std::string& trouble) { logger->LogWarning(trouble); });
}

ProcessWatcher::~ProcessWatcher() {
    // Events end first, so that no new follower is added after the list is taken. The joins then
    // run without the mutex held. A handler running on a follower thread must not destroy the
    // watcher, as that thread would have to join itself.
    events_.reset();
    std::list<Follower> followers;
    {
        std::lock_guard lock(followersMutex_);
        followers.swap(followers_);
    }
    followers.clear();  // each thread is asked to stop and joined
}

void ProcessWatcher::SubscribeProcessChanged(ProcessChangedHandler handler) {
    std::lock_guard lock(handlersMutex_);
    handlers_.push_back(std::move(handler));
}

void ProcessWatcher::StartWatcher() {
    if (started_.exchange(true)) return;
    // Events are started before the scan, so a game that starts in between is not missed.
    events_->Start([this](const platform::ProcessStartEvent& event) { OnProcessStart(event); },
                   [this](const platform::ProcessStopEvent& event) { OnProcessStop(event); });
    SearchActiveProcess();
}

void ProcessWatcher::SearchActiveProcess() {
    for (auto name : kGameNames) {
        for (const auto& process : processes_->GetProcessesByName(name)) {
            HandleExisting(*process);
        }
    }
}

void ProcessWatcher::HandleExisting(const platform::IProcess& process) {
    platform::WindowId window = windows_->MainWindow(process.Id());
    // Only a game that already has its window counts as already running.
    if (window == 0) return;
    if (!IsChildOfMta(GetParentProcessId(process))) return;
    Record(ProcessState::AlreadyRunning, process.Id(), window);
    Raise(ProcessState::AlreadyRunning, GameProcess{process.Id(), window});
}

platform::ProcessId ProcessWatcher::GetParentProcessId(const platform::IProcess& process) {
    // The -1 stands for an unknown parent, which matches no launcher.
    return process.ParentId().value_or(-1);
}

bool ProcessWatcher::IsChildOfMta(platform::ProcessId parentId) const {
    try {
        // Made absolute and canonical so that links and ".." in the install folder do not spoil
        // the comparison of paths.
        std::filesystem::path expected(installFolder_.value_or("") + std::string(kLauncherFile));
        expected = std::filesystem::weakly_canonical(std::filesystem::absolute(expected));
        for (const auto& launcher : processes_->GetProcessesByName(kLauncherName)) {
            if (launcher->Id() != parentId) continue;
            return SamePathIgnoringCase(launcher->MainModulePath().string(), expected.string());
        }
    } catch (...) {
        // A launcher that has exited, a program file that cannot be read: not the launcher.
    }
    return false;
}

void ProcessWatcher::OnProcessStart(const platform::ProcessStartEvent& event) {
    // The cheap name test comes first, so other programs cause no process queries.
    if (!IsGameImage(event.ImageFileName)) return;
    try {
        std::shared_ptr<platform::IProcess> process = processes_->GetProcessById(event.Id);
        if (!process || !IsChildOfMta(event.ParentId)) return;
        // Launching comes first even when the window is there already: a start may be told
        // late (once Wine has told who started a Windows program).
        state_ = ProcessState::Launching;
        Raise(ProcessState::Launching, std::nullopt);
        if (CheckStartedGame(*process)) return;
        FollowStartedGame(std::move(process));
    } catch (...) {
        // Following a start ends quietly on any error (the process gone before it was opened).
    }
}

bool ProcessWatcher::CheckStartedGame(const platform::IProcess& process) {
    // True means that following is over, for an exit as well as for a found window.
    if (process.HasExited()) return true;
    platform::WindowId window = windows_->MainWindow(process.Id());
    if (window == 0) return false;
    // Recorded before it is raised, so that a handler asking for State or WindowHandle gets the
    // new values.
    Record(ProcessState::Running, process.Id(), window);
    Raise(ProcessState::Running, GameProcess{process.Id(), window});
    console_ << "PROCESS LAUNCHED\n" << std::flush;
    return true;
}

void ProcessWatcher::FollowStartedGame(std::shared_ptr<platform::IProcess> process) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto follow = [this, process, done](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        try {
            do {
                // The predicate is constantly false, so the wait lasts the full interval unless a
                // stop is requested, which wakes it at once and keeps the destructor from waiting
                // out the 160 ms.
                wake.wait_for(lock, stop, kWindowPollInterval, [] { return false; });
            } while (!stop.stop_requested() && !CheckStartedGame(*process));
        } catch (...) {
            // As on the first check: an error ends the following quietly.
        }
        *done = true;
    };
    std::lock_guard lock(followersMutex_);
    // Finished followers are cleared when the next one is added. Erasing one joins its thread,
    // which is brief because Done is set as its last step.
    followers_.remove_if([](const Follower& follower) { return follower.Done->load(); });
    followers_.push_back(Follower{std::jthread(follow), done});
}

void ProcessWatcher::OnProcessStop(const platform::ProcessStopEvent& event) {
    platform::ProcessId recorded = recordedId_.load();
    // An id of 0 means no game is recorded; with 4120 recorded, the stop of 4121 changes nothing.
    if (recorded == 0 || event.Id != recorded) return;
    Record(ProcessState::UnExists, 0, 0);
    Raise(ProcessState::UnExists, std::nullopt);
}

void ProcessWatcher::Record(ProcessState state, platform::ProcessId id, platform::WindowId window) {
    // The values are stored one by one, not as a set; handlers receive a matching id and window in
    // GameProcess.
    state_ = state;
    recordedId_ = id;
    windowHandle_ = window;
}

void ProcessWatcher::Raise(ProcessState state, std::optional<GameProcess> process) {
    std::vector<ProcessChangedHandler> handlers;
    {
        std::lock_guard lock(handlersMutex_);
        // Calling a copy outside the lock lets a handler subscribe another without deadlock; the
        // new one is called from the next change on. An exception from a handler skips those after
        // it.
        handlers = handlers_;
    }
    for (const auto& handler : handlers) handler(state, process);
}

}  // namespace shared
