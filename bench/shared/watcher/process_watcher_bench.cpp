// How quickly the watcher reports a started game as Launching and as Running once its window
// shows, and what the watcher costs while nothing happens, with each source of process events;
// with a native stand-in for the game and with the game as Linux players run it, a Windows
// program under Wine.
//
//   tests/support/wine-prefix make build/wine-prefix    (for the Wine cases; a run of the Wine
//                                                        tests does it too)
//   build/bench/shared/shared_process_watcher_bench
//
// WindowToRunning: the game (a stand-in started through its launcher) shows its window at a
// random moment; the time from the window being mapped to the Running report. Counters: the
// median and the slowest of the runs, in milliseconds.
// WineWindowToRunning: the same with the Windows stand-ins run by Wine; the window shows 300 to
// 460 ms after the game begins, and its mapping is taken from the X server's notification.
// WineStartToLaunching: the launcher (Windows stand-in under Wine) starts the game at once; the
// time from the game's process start (its start time in /proc, to 10 ms) to the Launching
// report. With launcher_up:0 nothing else runs in the prefix, so our process lister starts with
// the launcher; with launcher_up:1 another Windows program has run there all along (as the real
// launcher has before the player starts the game), so the lister is up. Counters: median and
// slowest, in ms.
// IdleCpu: the watcher started and left alone for five seconds; the CPU time the whole process
// used in that time, in percent of one core.
// WineIdleCpuWithGame: the same while the game runs under Wine and has been reported Running;
// lister_cpu_percent is the CPU time of our process lister in the prefix meanwhile (polling asks
// it; with the kernel's events none runs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/wine_process_list.h"
#include "shared/watcher/process_watcher.h"
#include "tests/shared/watcher/platform_watcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_display.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_map_clock.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;
using shared::ProcessState;
using shared::ProcessWatcher;
using Clock = std::chrono::steady_clock;

// The moments of the reports the benchmark waits for.
class ReportClock {
public:
    void Attach(ProcessWatcher& watcher) {
        watcher.SubscribeProcessChanged(
            [this](ProcessState state, std::optional<shared::GameProcess>) {
                std::lock_guard lock(mutex_);
                last_ = state;
                at_[state] = Clock::now();
                changed_.notify_all();
            });
    }
    // When the last report was `state`, once it is.
    std::optional<Clock::time_point> WaitFor(ProcessState state) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [&] { return last_ == state; })) return std::nullopt;
        return at_[state];
    }
    // When `state` was last reported, once it has been since the last Forget.
    std::optional<Clock::time_point> WaitForReport(ProcessState state) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [&] { return at_.contains(state); })) return std::nullopt;
        return at_[state];
    }
    void Forget() {
        std::lock_guard lock(mutex_);
        at_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ProcessState> last_;
    std::map<ProcessState, Clock::time_point> at_;
};

// A watcher of a game folder, started, with the moments of its reports.
struct WatchedFolder {
    WatchedFolder(benchmark::State& state, const std::string& folder)
        : watcher(shared::testing::MakePlatformWatcher(
              folder, platform::MakeProcessEvents(static_cast<ProcessEventSource>(state.range(0))),
              console)) {
        reports.Attach(*watcher);
        watcher->StartWatcher();
    }

    std::ostringstream console;
    ReportClock reports;  // outlives the watcher, which may report as it stops
    std::unique_ptr<ProcessWatcher> watcher;
};

// The delays' median and largest, in milliseconds.
void CountDelays(benchmark::State& state, std::vector<double> delays) {
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["max_ms"] = delays.back();
}

// The moment the process started, on the steady clock (to the kernel's 10 ms ticks).
std::optional<Clock::time_point> ProcessStartedAt(int pid) {
    auto stat = platform::linux_detail::ReadProcStat(pid);
    timespec sinceBoot{};
    if (!stat || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) return std::nullopt;
    auto now = Clock::now();
    double startedSeconds = static_cast<double>(stat->StartTime) / ::sysconf(_SC_CLK_TCK);
    double nowSeconds = sinceBoot.tv_sec + sinceBoot.tv_nsec / 1e9;
    return now - std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(nowSeconds - startedSeconds));
}

// The CPU seconds used so far by the processes whose command line holds `text`.
double CpuSecondsOf(std::string_view text) {
    double seconds = 0;
    for (int pid : test_support::ProcessesWith(text)) {
        auto stat =
            platform::linux_detail::ReadSmallFile(platform::linux_detail::ProcEntry(pid, "stat"));
        if (!stat || stat->rfind(')') == std::string::npos) continue;
        std::istringstream fields(stat->substr(stat->rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3 of the file; utime and stime are 14 and 15.
        for (int number = 3; number <= 15 && fields >> field; ++number) {
            if (number >= 14) ticks += std::stod(field);
        }
        seconds += ticks / ::sysconf(_SC_CLK_TCK);
    }
    return seconds;
}

// Runs `startGame` once per iteration: it starts a game whose window shows after the given
// delay in milliseconds and returns when the window was mapped and a function that ends the
// game. Times the Running report against the mapping.
void TimeWindowToRunning(
    benchmark::State& state, const std::string& folder,
    const std::function<std::pair<std::optional<Clock::time_point>, std::function<void()>>(int)>&
        startGame) {
    WatchedFolder watched(state, folder);
    ReportClock& reports = watched.reports;

    std::mt19937 random(7);
    std::uniform_int_distribution<int> windowAfter(300, 460);
    std::vector<double> delays;
    for (auto _ : state) {
        auto [shown, endGame] = startGame(windowAfter(random));
        auto running = reports.WaitFor(ProcessState::Running);
        if (!shown || !running) {
            state.SkipWithError("the window or the Running report did not come");
            break;
        }
        std::chrono::duration<double> delay = *running - *shown;
        state.SetIterationTime(std::max(delay.count(), 0.0));
        delays.push_back(delay.count() * 1000);
        endGame();
        reports.WaitFor(ProcessState::UnExists);
    }
    CountDelays(state, std::move(delays));
}

// Leaves the started watcher alone for five seconds per iteration and counts the CPU time; with
// `withLister`, the lister's too.
void TimeIdleCpu(benchmark::State& state, bool withLister = false) {
    double cpuSeconds = 0, wallSeconds = 0, listerSeconds = 0;
    const std::string lister(platform::linux_detail::kProcessListerFile);
    for (auto _ : state) {
        std::clock_t cpuBefore = std::clock();
        double listerBefore = withLister ? CpuSecondsOf(lister) : 0;
        auto wallBefore = Clock::now();
        std::this_thread::sleep_for(5s);
        double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        if (withLister) listerSeconds += CpuSecondsOf(lister) - listerBefore;
        cpuSeconds += cpu;
        wallSeconds += std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_percent"] = 100 * cpuSeconds / wallSeconds;
    if (withLister) state.counters["lister_cpu_percent"] = 100 * listerSeconds / wallSeconds;
}

bool WinePrefixReady(benchmark::State& state) {
    if (std::filesystem::exists(test_support::WineTestPrefix() / "system.reg")) return true;
    state.SkipWithError("no Wine prefix: run tests/support/wine-prefix make build/wine-prefix");
    return false;
}

void WindowToRunning(benchmark::State& state) {
    test_support::PrivateDisplay display;
    test_support::FakeGameFolder folder;
    std::unique_ptr<test_support::ChildProcess> game;
    TimeWindowToRunning(state, folder.Path().string(), [&](int windowAfter) {
        game = folder.StartThroughLauncher("gta_sa.exe",
                                           {"--window-after", std::to_string(windowAfter)});
        std::optional<Clock::time_point> shown = test_support::AnnouncedWindow(*game).At;
        return std::pair{shown, std::function<void()>([&] { game->KillGroup(); })};
    });
}

void WineWindowToRunning(benchmark::State& state) {
    if (!WinePrefixReady(state)) return;
    test_support::PrivateDisplay display;
    test_support::WindowMapClock maps;
    test_support::WineGameFolder folder;
    std::optional<test_support::WineLaunch> launch;
    TimeWindowToRunning(state, folder.Path().string(), [&](int windowAfter) {
        launch = folder.StartThroughLauncher("gta_sa.exe",
                                             {"--window-after", std::to_string(windowAfter)});
        auto shown = maps.MappedAt(std::stoull(launch->Game.Expect("window")));
        return std::pair{shown, std::function<void()>([&] {
                             launch->Game.RequestStop();
                             launch->Launcher->Control.RequestStop();
                         })};
    });
}

void IdleCpu(benchmark::State& state) {
    test_support::FakeGameFolder folder;
    WatchedFolder watched(state, folder.Path().string());
    TimeIdleCpu(state);
}

void WineIdleCpuWithGame(benchmark::State& state) {
    if (!WinePrefixReady(state)) return;
    test_support::PrivateDisplay display;
    test_support::WineGameFolder folder;
    WatchedFolder watched(state, folder.Path().string());
    ReportClock& reports = watched.reports;
    auto launch = folder.StartThroughLauncher("gta_sa.exe", {"--window-after", "0"});
    if (!reports.WaitFor(ProcessState::Running)) {
        state.SkipWithError("the Running report did not come");
        return;
    }
    TimeIdleCpu(state, /*withLister=*/true);
}

void WineStartToLaunching(benchmark::State& state) {
    if (!WinePrefixReady(state)) return;
    test_support::TestWine();  // quiet Wine for the programs started here
    test_support::PrivateDisplay display;
    test_support::WineGameFolder folder;
    WatchedFolder watched(state, folder.Path().string());
    ReportClock& reports = watched.reports;
    // Another Windows program that stays up (a copy of the launcher's stand-in that starts
    // nothing: its game is missing).
    std::unique_ptr<test_support::WineRun> launcherUp;
    if (state.range(1) != 0) {
        folder.AddProgram("other launcher.exe", "Multi Theft Auto.exe");
        launcherUp = folder.Start("other launcher.exe", {"--game", "missing.exe"});
        launcherUp->Control.Expect("error start");
        std::this_thread::sleep_for(2s);  // its own start has been seen and asked about
    }
    std::vector<double> delays;
    for (auto _ : state) {
        reports.Forget();
        auto launch = folder.StartThroughLauncher("gta_sa.exe", {"--window-after", "1500"});
        auto started = ProcessStartedAt(folder.LinuxPidOf("gta_sa.exe"));
        auto launching = reports.WaitForReport(ProcessState::Launching);
        if (!started || !launching) {
            state.SkipWithError("the game's start or the Launching report did not come");
            break;
        }
        std::chrono::duration<double> delay = *launching - *started;
        state.SetIterationTime(std::max(delay.count(), 0.0));
        delays.push_back(delay.count() * 1000);
        reports.WaitFor(ProcessState::Running);
        launch.Game.RequestStop();
        launch.Launcher->Control.RequestStop();
        reports.WaitFor(ProcessState::UnExists);
        test_support::WaitUntil([&] { return test_support::ProcessesWith("gta_sa.exe").empty(); });
        if (!launcherUp) std::this_thread::sleep_for(2s);  // the lister ends with the programs
    }
    CountDelays(state, std::move(delays));
}

void Sources(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("source")
        ->Arg(static_cast<int>(ProcessEventSource::KernelConnector))
        ->Arg(static_cast<int>(ProcessEventSource::ProcPolling));
}

BENCHMARK(WindowToRunning)
    ->Apply(Sources)
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WineWindowToRunning)
    ->Apply(Sources)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WineStartToLaunching)
    ->ArgNames({"source", "launcher_up"})
    ->ArgsProduct({{static_cast<int>(ProcessEventSource::KernelConnector),
                    static_cast<int>(ProcessEventSource::ProcPolling)},
                   {0, 1}})
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdleCpu)->Apply(Sources)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WineIdleCpuWithGame)
    ->Apply(Sources)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
