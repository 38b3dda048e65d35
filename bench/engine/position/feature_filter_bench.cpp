// Choosing a leg's features: the plain scan against the grid, on 100,000 map keypoints and a
// leg path of a route over the map.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "bench/engine/bench_statistics.h"
#include "engine/position/feature_filter.h"

namespace engine {
namespace {

struct Data {
    FeatureMap map;
    std::vector<cv::Point2f> leg;
    Data() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> anywhere(0, 3000);
        map.Descriptors.create(100000, 128, CV_32FC1);
        cv::randu(map.Descriptors, 0, 1);
        for (int i = 0; i < 100000; ++i)
            map.Keypoints.emplace_back(anywhere(random), anywhere(random), 4.0f);
        // A leg of a routed path: a point every ~7 pixels over ~2100 pixels of road.
        cv::Point2f at(800, 900);
        std::uniform_real_distribution<float> turn(-0.15f, 0.15f);
        float heading = 0.4f;
        for (int i = 0; i < 300; ++i) {
            heading += turn(random);
            at += cv::Point2f(std::cos(heading), std::sin(heading)) * 7.0f;
            leg.push_back(at);
        }
    }
};

const Data& TheData() {
    static const Data data;
    return data;
}

void BM_FilterPlainScan(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FilterFeaturesByDistance(data.map, data.leg, 300).Keypoints.data());
    state.counters["selected"] =
        static_cast<double>(FilterFeaturesByDistance(data.map, data.leg, 300).Keypoints.size());
}

void BM_FilterGrid(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FilterFeaturesByDistanceGrid(data.map, data.leg, 300).Keypoints.data());
    state.counters["selected"] =
        static_cast<double>(FilterFeaturesByDistanceGrid(data.map, data.leg, 300).Keypoints.size());
}

// The search alone, without copying the selected rows.
void BM_SelectPlainScan(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectFeaturesByDistance(data.map, data.leg, 300).data());
}

void BM_SelectGrid(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectFeaturesByDistanceGrid(data.map, data.leg, 300).data());
}

// What no filter can beat on this machine: one memcpy of as many descriptor bytes as the leg
// selects, into a fresh matrix (the filters gather the same bytes row by row).
void BM_CopyFloor(benchmark::State& state) {
    const Data& data = TheData();
    const int rows = static_cast<int>(SelectFeaturesByDistance(data.map, data.leg, 300).size());
    for (auto _ : state) {
        cv::Mat copy(rows, data.map.Descriptors.cols, data.map.Descriptors.type());
        std::memcpy(copy.data, data.map.Descriptors.data, copy.total() * copy.elemSize());
        benchmark::DoNotOptimize(copy.data);
    }
}

BENCHMARK(BM_SelectPlainScan)->Apply(bench::WithPercentiles);
BENCHMARK(BM_SelectGrid)->Apply(bench::WithPercentiles);
BENCHMARK(BM_FilterPlainScan)->Apply(bench::WithPercentiles);
BENCHMARK(BM_FilterGrid)->Apply(bench::WithPercentiles);
BENCHMARK(BM_CopyFloor)->Apply(bench::WithPercentiles);

}  // namespace
}  // namespace engine
