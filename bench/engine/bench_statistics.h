#pragma once
// The 95th percentile of a benchmark's repetitions, next to Google Benchmark's median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace engine::bench {

inline double Percentile95(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    auto index = static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Many short repetitions, reported as median and p95 only.
inline void WithPercentiles(benchmark::internal::Benchmark* b) {
    b->Repetitions(30)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", Percentile95)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace engine::bench
