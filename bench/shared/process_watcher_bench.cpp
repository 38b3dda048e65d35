// How quickly the watcher reports a started game as Running once its window shows, and what the
// watcher costs while nothing happens, with each source of process events.
//
//   build/bench/shared/shared_process_watcher_bench
//
// WindowToRunning: the game (a stand-in started through its launcher) shows its window at a
// random moment; the time from the window being mapped to the Running report. Counters: the
// median and the slowest of the runs, in milliseconds.
// IdleCpu: the watcher started and left alone for five seconds; the CPU time the whole process
// used in that time, in percent of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "shared/watcher/process_watcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/private_display.h"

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

std::unique_ptr<ProcessWatcher> MakeWatcher(ProcessEventSource source, const std::string& folder,
                                            std::ostream& console) {
    return std::make_unique<ProcessWatcher>(
        folder,
        ProcessWatcher::Platform{platform::MakeProcessEvents(source), platform::MakeProcessQuery(),
                                 platform::MakeWindowLookup()},
        std::make_shared<NoLog>(), console);
}

// The moments of the reports the benchmark waits for.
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
        if (!changed_.wait_for(lock, 10s, [&] { return last_ == state; })) return std::nullopt;
        return at_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ProcessState> last_;
    std::chrono::steady_clock::time_point at_;
};

void WindowToRunning(benchmark::State& state) {
    auto source = static_cast<ProcessEventSource>(state.range(0));
    test_support::PrivateDisplay display;
    test_support::FakeGameFolder folder;
    std::ostringstream console;
    auto watcher = MakeWatcher(source, folder.Path().string(), console);
    ReportClock reports;
    reports.Attach(*watcher);
    watcher->StartWatcher();

    std::mt19937 random(7);
    std::uniform_int_distribution<int> windowAfter(300, 460);
    std::vector<double> delays;
    for (auto _ : state) {
        auto game = folder.StartThroughLauncher(
            "gta_sa.exe", {"--window-after", std::to_string(windowAfter(random))});
        auto shown = test_support::AnnouncedWindow(*game);
        auto running = reports.WaitFor(ProcessState::Running);
        if (!running) {
            state.SkipWithError("the Running report did not come");
            break;
        }
        std::chrono::duration<double> delay = *running - shown.At;
        state.SetIterationTime(delay.count());
        delays.push_back(delay.count() * 1000);
        game->KillGroup();
        reports.WaitFor(ProcessState::UnExists);
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["max_ms"] = delays.back();
    }
}

void IdleCpu(benchmark::State& state) {
    auto source = static_cast<ProcessEventSource>(state.range(0));
    test_support::FakeGameFolder folder;
    std::ostringstream console;
    auto watcher = MakeWatcher(source, folder.Path().string(), console);
    watcher->StartWatcher();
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

BENCHMARK(WindowToRunning)->Apply(Sources)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleCpu)->Apply(Sources)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
