// The process's resident memory over repeated route activations through the route worker, each
// followed by a drive around the synthetic world's loop: a new position reader per activation
// (the previous one dropped), the cached map features checked and loaded, then a position
// request per frame. The map-feature set holds 100,000 keypoints: the world's own and others
// elsewhere on the map. Reported: resident memory after the first activation and drive, and
// after the tenth, with the allocator set up as the program sets it (a few shared pools, freed
// memory handed back after each activation has answered; the figures are read once that is
// done), and with the allocator's defaults.
#include <benchmark/benchmark.h>

#include <functional>

#include "bench/engine/activation_scene.h"
#include "platform/processes/process_memory.h"

namespace engine {
namespace {

using bench::Activations;
using bench::LoopWindow;

constexpr int kActivations = 10;

// Argument: whether the allocator is set up as the program sets it. Each variant belongs in a
// process of its own (--benchmark_filter), since what one leaves behind is the other's start.
void BM_ResidentMemoryOverActivationsAndDrives(benchmark::State& state) {
    const bool asTheProgram = state.range(0) != 0;
    if (asTheProgram) platform::ShareAllocatorPools();
    Activations activations;
    auto window = std::make_shared<LoopWindow>();
    double before = 0, first = 0, last = 0;
    int found = 0;
    for (auto _ : state) {
        before = static_cast<double>(platform::ResidentMemoryBytes());
        std::unique_ptr<RouteWorker> worker = activations.MakeWorker(
            window, asTheProgram ? std::function<void()>(platform::ReleaseFreeMemory) : nullptr);
        for (int activation = 1; activation <= kActivations; ++activation) {
            if (!worker->SetRoute("7", 0, 1).IsSuccess) {
                state.SkipWithError("the activation failed");
                return;
            }
            found = bench::Drive(*worker, *window);
            if (activation == 1) {
                worker->WaitForMemoryRelease();
                first = static_cast<double>(platform::ResidentMemoryBytes());
            }
        }
        worker->WaitForMemoryRelease();
        last = static_cast<double>(platform::ResidentMemoryBytes());
    }
    state.counters["resident_before_MB"] = before / 1e6;
    state.counters["resident_after_first_MB"] = first / 1e6;
    state.counters["resident_after_tenth_MB"] = last / 1e6;
    state.counters["tenth_per_first"] = last / first;
    state.counters["frames_found_per_drive"] = found;
}

BENCHMARK(BM_ResidentMemoryOverActivationsAndDrives)
    ->ArgName("as_the_program")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace engine
