// The game-process watcher with the game as Linux players run it: Windows stand-ins for the
// launcher and the game run by real Wine, with each source of process events.
//
//   tests/support/wine-prefix make build/wine-prefix    (once; a run of the Wine tests does it)
//   build/bench/shared/shared_process_watcher_wine_bench
//
// WindowToRunning: the launcher starts the game, which shows its window 300 to 460 ms after it
// begins; the time from the X server mapping the window to the Running report. Counters: the
// median and the slowest of the runs, in milliseconds.
// IdleCpuWithGame: the game runs under Wine with its window and the watcher has reported it; the
// watcher left alone for five seconds. The CPU time the whole process used in that time, in
// percent of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "shared/watcher/process_watcher.h"
#include "tests/support/private_display.h"
#include "tests/support/window_map_clock.h"
#include "tests/support/wine_game_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessEventSource;
using shared::ProcessState;
using shared::ProcessWatcher;

class NoLog : public shared::ILogger<ProcessWatcher> {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

// The moment of the last report of each state.
class ReportClock {
public:
    void Attach(ProcessWatcher& watcher) {
        watcher.SubscribeProcessChanged([this](ProcessState state, std::optional<shared::GameProcess>) {
            std::lock_guard lock(mutex_);
            last_ = state;
            at_ = std::chrono::steady_clock::now();
            changed_.notify_all();
        });
    }
    std::optional<std::chrono::steady_clock::time_point> WaitFor(ProcessState state) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [&] { return last_ == state; })) return std::nullopt;
        return at_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ProcessState> last_;
    std::chrono::steady_clock::time_point at_;
};

std::unique_ptr<ProcessWatcher> MakeWatcher(ProcessEventSource source, const std::string& folder,
                                            std::ostream& console) {
    return std::make_unique<ProcessWatcher>(
        folder,
        ProcessWatcher::Platform{platform::MakeProcessEvents(source), platform::MakeProcessQuery(),
                                 platform::MakeWindowLookup()},
        std::make_shared<NoLog>(), console);
}

bool PrefixReady(benchmark::State& state) {
    if (std::filesystem::exists(test_support::WineTestPrefix() / "system.reg")) return true;
    state.SkipWithError("no Wine prefix: run tests/support/wine-prefix make first");
    return false;
}

void WindowToRunning(benchmark::State& state) {
    if (!PrefixReady(state)) return;
    auto source = static_cast<ProcessEventSource>(state.range(0));
    test_support::PrivateDisplay display;
    test_support::WindowMapClock maps;
    test_support::WineGameFolder folder;
    std::ostringstream console;
    auto watcher = MakeWatcher(source, folder.Path().string(), console);
    ReportClock reports;
    reports.Attach(*watcher);
    watcher->StartWatcher();

    std::mt19937 random(7);
    std::uniform_int_distribution<int> windowAfter(300, 460);
    std::vector<double> delays;
    for (auto _ : state) {
        auto launch = folder.StartThroughLauncher(
            "gta_sa.exe", {"--window-after", std::to_string(windowAfter(random))});
        auto window = std::stoull(launch.Game.Expect("window"));
        auto shown = maps.MappedAt(window);
        auto running = reports.WaitFor(ProcessState::Running);
        if (!shown || !running) {
            state.SkipWithError("the window or the Running report did not come");
            break;
        }
        std::chrono::duration<double> delay = *running - *shown;
        state.SetIterationTime(std::max(delay.count(), 0.0));
        delays.push_back(delay.count() * 1000);
        launch.Game.RequestStop();
        reports.WaitFor(ProcessState::UnExists);
        launch.Launcher->Control.RequestStop();
        launch.Launcher->Process->Wait();
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["max_ms"] = delays.back();
    }
}

void IdleCpuWithGame(benchmark::State& state) {
    if (!PrefixReady(state)) return;
    auto source = static_cast<ProcessEventSource>(state.range(0));
    test_support::PrivateDisplay display;
    test_support::WineGameFolder folder;
    std::ostringstream console;
    auto watcher = MakeWatcher(source, folder.Path().string(), console);
    ReportClock reports;
    reports.Attach(*watcher);
    watcher->StartWatcher();
    auto launch = folder.StartThroughLauncher("gta_sa.exe", {"--window-after", "0"});
    if (!reports.WaitFor(ProcessState::Running)) {
        state.SkipWithError("the Running report did not come");
        return;
    }
    double cpuSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        std::clock_t cpuBefore = std::clock();
        auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(5s);
        double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        cpuSeconds += cpu;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_percent"] = 100 * cpuSeconds / wallSeconds;
}

void Sources(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("source")
        ->Arg(static_cast<int>(ProcessEventSource::KernelConnector))
        ->Arg(static_cast<int>(ProcessEventSource::ProcPolling));
}

BENCHMARK(WindowToRunning)->Apply(Sources)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleCpuWithGame)->Apply(Sources)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
