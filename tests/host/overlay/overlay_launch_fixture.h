/*
 * Builds a complete overlay launch around the real service and lets tests watch it from outside.
 * The service posts its work to a UiThread, calls the fakes from there or from threads of its own,
 * and starts a program that reads a script file and writes a record file. Tests write the script,
 * ask for a launch, and then poll the record, the console lines and the key listener's calls.
 * Fakes that may be called while a test is looking guard their state with a mutex, while
 * FakeWindow has none and is read after a pass through the UI thread. Teardown closes the overlay
 * first and waits until its exit has been handled.
 */
#pragma once
// The overlay launch among fakes of the main window, the receiver, the key listener and the
// game install, with a real launcher, a UI thread of its own and a temporary game folder; the
// overlay program is a stand-in whose script and record lie beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "host/overlay/overlay_launch_service.h"
#include "tests/engine/recording_logger.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace overlay_launch_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::int64_t kGameWindow = 197322;
inline constexpr const char* kCookie = "CfDJ8session-value";

// The UI thread: runs posted work one piece at a time, in order.
class UiThread {
public:
    UiThread() : thread_([this] { Loop(); }) {}
    // The flag is set under the mutex so that Loop cannot miss it between testing its condition
    // and going to sleep. A piece of work already running is finished before the join returns;
    // pieces still queued are dropped.
    ~UiThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        thread_.join();
    }

    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        queued_.notify_all();
    }

    // Runs `work` on the UI thread after everything posted before it, and returns its result.
    template <class F>
    auto Run(F work) {
        // A packaged_task cannot be copied but std::function needs a copyable callable, so the
        // queue gets a lambda that refers to the task on this stack frame, and the wait below
        // keeps the frame alive until the result is there. An exception thrown by `work` comes out
        // of get(). Never call this from the UI thread: it would wait for a task that only it can
        // run.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        Post([&task] { task(); });
        return result.get();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                // Tested before the queue, so stopping wins over work that is still waiting.
                if (stopping_) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs without the mutex, so the work may itself call Post; with the lock held that
            // would deadlock.
            work();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    // Declared last because the thread starts using the mutex, the queue and the flag as soon as
    // it is constructed.
    std::thread thread_;
};

// Answers inside the call itself, so a launch passes both queries without waiting for another
// thread. The defaults let a launch succeed: ready, no failure, and a session cookie placed behind
// an unrelated one, so that it has to be found by name.
class FakeWindow : public host::IOverlayWindow {
public:
    void UpdateOverlay(std::function<void(bool, std::exception_ptr)> done) override {
        ++updateChecks;
        // Runs before the answer is given, so a test can change the disk between the service's
        // request and its result.
        if (duringCheck) duringCheck();
        done(ready, failure);
    }
    void GetApiHostCookies(std::function<void(std::vector<host::BrowserCookie>)> done) override {
        ++cookieQueries;
        done(cookies);
    }
    std::string RegionPrefix() const override { return region; }

    bool ready = true;
    std::exception_ptr failure;
    std::vector<host::BrowserCookie> cookies = {{"theme", "dark"},
                                                {".AspNetCore.Cookies", kCookie}};
    std::string region;
    // What happens while the overlay program is checked.
    std::function<void()> duringCheck;
    int updateChecks = 0;
    int cookieQueries = 0;
};

class FakeGameInstall : public platform::IGameInstall {
public:
    std::optional<std::string> InstallFolder() override { return folder; }
    // Empty means the game is not installed.
    std::optional<std::string> folder;
};

class FakeKeyListener : public host::IOverlayKeyListener {
public:
    void StartListener(std::int64_t gameWindow, std::int64_t overlayWindow) override {
        std::lock_guard lock(mutex_);
        starts_.emplace_back(gameWindow, overlayWindow);
    }
    void ClearRunning() override {
        std::lock_guard lock(mutex_);
        ++clears_;
    }
    // Returns a copy made under the lock, so a test can compare it while the service goes on
    // calling.
    std::vector<std::pair<std::int64_t, std::int64_t>> Starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int Clears() {
        std::lock_guard lock(mutex_);
        return clears_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::int64_t>> starts_;
    int clears_ = 0;
};

class Console {
public:
    void Write(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(const std::string& line) {
        // Searches a copy. Taking the mutex here as well would deadlock, since Lines locks it and
        // it is not recursive.
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Answers every envelope with the same identifier and action and the data answered, except
// the action "noreply"; text that is no envelope fails.
class FakeReceiver : public host::IMessageReceiverService {
public:
    std::optional<std::string> ExecuteMessage(std::string_view message) override {
        const auto envelope = contract::FromJson<contract::ReceiverModel>(message);
        // An empty result means no reply is sent. For other actions only the data changes:
        // "refresh" with "null" comes back as "refresh" with "answered".
        if (!envelope || envelope->Action == "noreply") {
            return std::nullopt;
        }
        contract::ReceiverModel reply;
        reply.Identifier = envelope->Identifier;
        reply.Action = envelope->Action;
        reply.Data = "answered";
        return contract::ToJson(reply);
    }
};

class OverlayLaunchFixture : public ::testing::Test {
protected:
    // How a test's overlay program is put in place, and what runs a Windows one.
    struct Setup {
        // Called with the program's full path once its folder exists. The three pointers below may
        // be null, as they are for a native program.
        std::function<void(const fs::path& program)> install;
        std::unique_ptr<platform::IWineEnvironments> wine;
        std::unique_ptr<platform::IPipeRelays> relays;
        std::unique_ptr<platform::IWineWindows> wineWindows;
    };

    explicit OverlayLaunchFixture(Setup setup)
        : wine_(std::move(setup.wine)),
          relays_(std::move(setup.relays)),
          wineWindows_(std::move(setup.wineWindows)) {
        // The folders, the log with a first line and the program are all in place before the
        // service is built in the last step.
        gameInstall_.folder = (root_ / "game").string();
        fs::create_directories(gameLog_.parent_path());
        std::ofstream(gameLog_) << "[12:00:00] game started\n";
        fs::create_directories(overlayHome_);
        setup.install(overlayHome_ / "vorlum3overlay.exe");
        service_ = std::make_unique<host::OverlayLaunchService>(Dependencies(console_, window_));
    }

    // The service's surroundings: the fixture's, with the given console and window.
    host::OverlayLaunchService::Dependencies Dependencies(Console& console, FakeWindow& window) {
        // The service borrows all of this through raw pointers and references, so a console or
        // window passed in must outlive it. A test with its own must declare them before the
        // service.
        return {
            .overlayProgram = overlayHome_ / "vorlum3overlay.exe",
            .postToUi = [this](std::function<void()> work) { ui_.Post(std::move(work)); },
            .gameWindowHandle = [] { return kGameWindow; },
            .writeConsole = [&console](const std::string& line) { console.Write(line); },
            .gameInstall = &gameInstall_,
            .messageReceiver = &receiver_,
            .window = &window,
            .keyListener = &keyListener_,
            .launcher = launcher_.get(),
            .ipcServer = &ipcServer_,
            .ownProcessId = 8812,
            .wine = wine_.get(),
            .relays = relays_.get(),
            .wineWindows = wineWindows_.get(),
            .log = log_,
            .pipeLog = pipeLog_,
        };
    }

    ~OverlayLaunchFixture() override {
        // Leave no overlay behind: its exit must reach the service while it still exists.
        ui_.Run([this] { service_->CloseOverlay(); });
        EXPECT_TRUE(test_support::WaitUntil(
            [this] { return !ui_.Run([this] { return service_->HasOverlayProcess(); }); }));
    }

    void Script(const std::vector<std::string>& lines) {
        // Replaces an earlier script, so it has to be written before the launch that should use
        // it.
        std::ofstream script(overlayHome_ / "overlay-script.txt");
        for (const auto& line : lines) {
            script << line << '\n';
        }
    }

    std::vector<std::string> Record(std::string_view prefix = "") {
        std::ifstream file(overlayHome_ / "overlay-record.txt");
        std::vector<std::string> lines;
        // Gives the matching lines without their prefix, so "recv {...}" becomes "{...}". While
        // there is no record file yet the result is empty, which lets tests poll it.
        for (std::string line; std::getline(file, line);) {
            if (line.starts_with(prefix)) {
                lines.push_back(line.substr(prefix.size()));
            }
        }
        return lines;
    }

    bool OverlayRunning() {
        return ui_.Run([this] { return service_->HasOverlayProcess(); });
    }

    // Writes the client's shutdown line into the game's log until the overlay's exit shows.
    void ShutDownGameClient(const std::function<bool()>& done) {
        // One line might be written before the watcher has reached the end of the log and would
        // then go unseen, so it is repeated every 100 ms. After 10 seconds this gives up silently;
        // callers check the outcome themselves.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::ofstream(gameLog_, std::ios::app) << "[12:30:00] CCore::~CCore\n";
            std::this_thread::sleep_for(100ms);
        }
    }

    std::string PipeNameFromConsole() {
        for (const auto& line : console_.Lines()) {
            if (line.starts_with("ipc started ")) {
                // The prefix "ipc started " is 12 characters long.
                return line.substr(12);
            }
        }
        return "";
    }

    // Must come before the two paths below, which are built from it.
    test_support::TempDirectory root_{"overlay-launch-test"};
    fs::path gameLog_ = root_ / "game" / "MTA" / "logs" / "logfile.txt";
    fs::path overlayHome_ = root_ / "VORLIXAPP" / "LUMO";
    FakeGameInstall gameInstall_;
    FakeReceiver receiver_;
    FakeWindow window_;
    FakeKeyListener keyListener_;
    Console console_;
    std::unique_ptr<platform::IProcessLauncher> launcher_ = platform::MakeProcessLauncher();
    std::unique_ptr<platform::IWineEnvironments> wine_;
    std::unique_ptr<platform::IPipeRelays> relays_;
    std::unique_ptr<platform::IWineWindows> wineWindows_;
    std::shared_ptr<engine::testing::RecordingLogger<host::OverlayLaunchService>> log_ =
        std::make_shared<engine::testing::RecordingLogger<host::OverlayLaunchService>>();
    std::shared_ptr<engine::testing::RecordingLogger<host::IpcServer>> pipeLog_ =
        std::make_shared<engine::testing::RecordingLogger<host::IpcServer>>();
    host::CurrentIpcServer ipcServer_;
    // Members are destroyed in reverse order: first the service, then this thread is joined, and
    // only then do the fakes go that its work may call.
    UiThread ui_;
    std::unique_ptr<host::OverlayLaunchService> service_;
};

}  // namespace overlay_launch_test
