// The descriptor search on sets where many train rows tie (half of them copies of one row that
// is the nearest to every query, or all of them the same row), against OpenCV's brute-force
// matcher: time on the image threads and the heap each takes at its peak, alone and with the
// sets searched.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench/engine/bench_statistics.h"
#include "bench/engine/counted_heap.h"
#include "engine/position/image_threads.h"
#include "engine/position/nearest_descriptors.h"
#include "tests/engine/tied_descriptors.h"

namespace engine {
namespace {

struct TiedSet {
    cv::Mat query, train;
};

// Argument 0: 500 queries against 20,000 rows, half of them copies of one row; argument 1:
// 1,000 queries against 100,000 identical rows.
const TiedSet& SetOf(int which) {
    static const TiedSet sets[2] = {
        [] {
            cv::RNG rng(23);
            TiedSet set;
            set.query = testing::SiftLikeRows(rng, 500, 128);
            set.train = testing::HalfDuplicatedRows(rng, 20000, 128);
            return set;
        }(),
        [] {
            cv::RNG rng(29);
            TiedSet set;
            set.query = testing::SiftLikeRows(rng, 1000, 128);
            set.train = cv::Mat(100000, 128, CV_32F, cv::Scalar(20));
            return set;
        }(),
    };
    return sets[which];
}

void BM_TiedSearch(benchmark::State& state, bool bruteForce) {
    UseSleepingImageThreads();  // as the program's radar matcher does
    const TiedSet& set = SetOf(static_cast<int>(state.range(0)));
    auto search = [&] {
        return bruteForce ? TwoNearestBruteForce(set.query, set.train)
                          : TwoNearest(set.query, set.train);
    };
    for (auto _ : state) {
        auto lists = search();
        benchmark::DoNotOptimize(lists.data());
    }
    const bench::MatrixCounting matrices;
    const double peakMB = bench::PeakHeapMB([&] {
        auto lists = search();
        benchmark::DoNotOptimize(lists.data());
    });
    const double setsMB =
        static_cast<double>(set.query.total() + set.train.total()) * sizeof(float) / 1e6;
    // The heap the search takes beside the two sets, and with them (what the process holds).
    state.counters["peak_heap_MB"] = peakMB;
    state.counters["peak_heap_with_sets_MB"] = setsMB + peakMB;
    state.counters["query_rows"] = set.query.rows;
    state.counters["train_rows"] = set.train.rows;
}

// Few repetitions: a search of the second set takes seconds.
void FewRepetitions(benchmark::internal::Benchmark* b) {
    b->ArgName("all_identical")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", bench::Percentile95)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_TiedSearch, search, false)->Apply(FewRepetitions);
BENCHMARK_CAPTURE(BM_TiedSearch, matcher, true)->Apply(FewRepetitions);

}  // namespace
}  // namespace engine
