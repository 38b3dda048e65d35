// How quickly our process lister answers in a prefix where it is up, and how soon after the
// prefix's last program has ended our listers are gone: with one lister, and with two (one per
// loader file, as the watcher and the overlay's look-ups may run Wine), each a helper of ours to
// the other.
//
//   tests/support/wine-prefix make $PWD/build/wine-prefix    (a run of the Wine tests does it too)
//   build/bench/platform/platform_wine_process_list_bench
//
// ListerAnswer: one question to the lister that is up while a program runs in the prefix; the
// time of ListWindowsProcesses, the answer read and parsed.
// ListersEndAfterLastProgram/listers:N: N listers up beside the prefix's one program; the time
// from the program's end (its Linux process collected) to the end of the last of our listers.
// Counters: the median and the slowest of the runs, in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/wine/wine_process_list.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"
#include "tests/support/wine_programs.h"

namespace {

using namespace std::chrono_literals;
using platform::linux_detail::kProcessListerFile;
using platform::linux_detail::ListWindowsProcesses;
using platform::linux_detail::WineSetup;
using Clock = std::chrono::steady_clock;

bool WinePrefixReady(benchmark::State& state) {
    if (std::filesystem::exists(test_support::WineTestPrefix() / "system.reg")) return true;
    state.SkipWithError(
        "no Wine prefix: run tests/support/wine-prefix make $PWD/build/wine-prefix");
    return false;
}

// The tests' launcher stand-in, up until its control asks it to end.
std::unique_ptr<test_support::WineRun> StartProgram(test_support::WineGameFolder& folder) {
    auto program = folder.Start("Multi Theft Auto.exe", {"--game", "missing.exe"});
    program->Control.Expect("error start");
    return program;
}

void ListerAnswer(benchmark::State& state) {
    test_support::TestWine();
    if (!WinePrefixReady(state)) return;
    test_support::WineGameFolder folder;
    auto program = StartProgram(folder);
    const WineSetup setup{test_support::WineTestPrefix(), "wine"};
    if (!ListWindowsProcesses(setup)) state.SkipWithError("the lister does not answer");
    for (auto _ : state) {
        if (!ListWindowsProcesses(setup)) {
            state.SkipWithError("the lister does not answer");
            break;
        }
    }
}

void ListersEndAfterLastProgram(benchmark::State& state) {
    test_support::TestWine();
    if (!WinePrefixReady(state)) return;
    test_support::WineGameFolder folder;
    test_support::TempDirectory loaders("lumo-wine-loader");
    std::vector<WineSetup> setups = {{test_support::WineTestPrefix(), "wine"}};
    if (state.range(0) > 1) {
        setups.push_back({test_support::WineTestPrefix(),
                          test_support::WineLoaderWrapper(loaders.Path()).string()});
    }
    auto listers = [] { return test_support::ChildrenWith(kProcessListerFile); };
    std::vector<double> delays;
    for (auto _ : state) {
        auto program = StartProgram(folder);
        for (const WineSetup& setup : setups) ListWindowsProcesses(setup);
        if (listers().size() != setups.size()) {
            state.SkipWithError("the listers did not start");
            break;
        }
        program->Control.RequestStop();
        program->Process->Wait();
        auto ended = Clock::now();
        if (!test_support::WaitUntil([&] { return listers().empty(); }, 30s)) {
            state.SkipWithError("the listers did not end");
            break;
        }
        std::chrono::duration<double> delay = Clock::now() - ended;
        state.SetIterationTime(delay.count());
        delays.push_back(delay.count() * 1000);
    }
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["max_ms"] = delays.back();
}

BENCHMARK(ListerAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(ListersEndAfterLastProgram)
    ->ArgName("listers")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
