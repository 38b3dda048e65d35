// How long a route activation through the route worker takes to answer, with the allocator set
// up as the program sets it, when the allocator holds a large free heap in many holes (what a
// dropped reader and a load leave behind, and what handing memory back costs most for) and when
// it holds none. As built, the worker hands the free memory back after answering; for
// comparison, the same activation followed at once by that release, as the answer once waited for.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/engine/activation_scene.h"
#include "bench/engine/bench_statistics.h"
#include "platform/processes/process_memory.h"

namespace engine {
namespace {

// Blocks of 8 KB, below the size the allocator maps on its own, so they come from its pools,
// every other one freed: `megabytes` of touched free memory in holes between blocks in use,
// which a release hands back hole by hole.
class FragmentedHeap {
public:
    explicit FragmentedHeap(std::size_t megabytes) {
        constexpr std::size_t kBlock = 8 * 1024;
        const std::size_t blocks = 2 * megabytes * 1024 * 1024 / kBlock;
        std::vector<void*> all(blocks);
        for (void*& block : all) {
            block = std::malloc(kBlock);
            std::memset(block, 1, kBlock);
        }
        for (std::size_t i = 0; i < blocks; ++i) {
            if (i % 2 == 0)
                kept_.push_back(all[i]);
            else
                std::free(all[i]);
        }
    }
    ~FragmentedHeap() {
        for (void* block : kept_) std::free(block);
    }
    FragmentedHeap(const FragmentedHeap&) = delete;
    FragmentedHeap& operator=(const FragmentedHeap&) = delete;

private:
    std::vector<void*> kept_;
};

// Arguments: the free heap in MB, and whether the release follows the activation at once
// (before its answer) instead of after it.
void BM_ActivationReply(benchmark::State& state) {
    const auto freeMegabytes = static_cast<std::size_t>(state.range(0));
    const bool releaseBeforeAnswer = state.range(1) != 0;
    platform::ShareAllocatorPools();
    static bench::Activations activations;
    auto window = std::make_shared<bench::LoopWindow>();
    std::unique_ptr<RouteWorker> worker = activations.MakeWorker(
        window, releaseBeforeAnswer ? std::function<void()>()
                                    : std::function<void()>(platform::ReleaseFreeMemory));
    if (!worker->SetRoute("7", 0, 1).IsSuccess) state.SkipWithError("the activation failed");
    worker->WaitForMemoryRelease();
    for (auto _ : state) {
        state.PauseTiming();
        auto heap = std::make_unique<FragmentedHeap>(freeMegabytes);
        state.ResumeTiming();
        const bool answered = worker->SetRoute("7", 0, 1).IsSuccess;
        if (releaseBeforeAnswer) platform::ReleaseFreeMemory();
        state.PauseTiming();
        if (!answered) state.SkipWithError("the activation failed");
        worker->WaitForMemoryRelease();
        heap.reset();
        state.ResumeTiming();
    }
    state.counters["free_heap_MB"] = static_cast<double>(freeMegabytes);
}

BENCHMARK(BM_ActivationReply)
    ->ArgNames({"free_heap_MB", "release_before_answer"})
    ->Args({0, 0})
    ->Args({200, 0})
    ->Args({0, 1})
    ->Args({200, 1})
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p95", bench::Percentile95)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
