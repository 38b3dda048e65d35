// One radar frame against a leg of the synthetic world: SIFT detection alone, a match in normal
// mode (the leg's features) and a match in tracking mode (features around the last point). First
// with the CPU time of the calling thread; then the CPU time of the whole process (every thread,
// idle spinning included) of both frames next to the SIFT detection on one thread.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "bench/engine/bench_statistics.h"
#include "engine/position/feature_filter.h"
#include "engine/position/image_threads.h"
#include "engine/position/nearest_descriptors.h"
#include "engine/position/radar_matching.h"
#include "tests/engine/synthetic_world.h"

namespace engine {
namespace {

class NullLog : public shared::ILog {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

struct Scene {
    FeatureStore store;
    cv::Mat radar;
    Scene() {
        UseSleepingImageThreads();  // as the program's radar matcher does: every figure runs on it
        const testing::SyntheticWorld& world = testing::SharedWorld();
        auto map = std::make_shared<FeatureMap>(testing::SharedWorldFeatures());
        std::vector<cv::Point2f> leg(world.Loop.begin(),
                                     world.Loop.begin() + 3);  // one side of the loop
        store.SetFeatureMap(map);
        store.AddLegMatcher(
            MakeMatcherFeatures(*map, SelectFeaturesByDistanceGrid(*map, leg, 300)));
        store.PublishSpareMatcher(MakeBruteForceMatcher());
        radar = testing::RenderRadar(world.Map, testing::PointAlong(leg, 250), 242);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_SiftDetectionAlone(benchmark::State& state) {
    Scene& scene = TheScene();
    cv::Ptr<cv::SIFT> detector = MakeRadarDetector();
    cv::Mat mask = MakeMatchMask(242);
    for (auto _ : state) {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        detector->detectAndCompute(scene.radar, mask, keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
}

// The same detection with OpenCV's parallel loops on the calling thread only: the yardstick of a
// frame's CPU time.
void BM_SiftDetectionOneThread(benchmark::State& state) {
    TheScene();  // the program's threads are in place before their count is read
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    BM_SiftDetectionAlone(state);
    cv::setNumThreads(threads);
}

void BM_FrameNormalMode(benchmark::State& state) {
    Scene& scene = TheScene();
    NullLog log;
    RadarMatcher matcher(log, scene.store);
    for (auto _ : state) {
        matcher.LeaveTracking();
        if (!matcher.ParseMat(scene.radar, 242, 0)) state.SkipWithError("no match");
    }
    state.counters["leg_keypoints"] =
        static_cast<double>(scene.store.Complete()->LegMatchers[0].Keypoints.size());
}

void BM_FrameTrackingMode(benchmark::State& state) {
    Scene& scene = TheScene();
    NullLog log;
    RadarMatcher matcher(log, scene.store);
    if (!matcher.ParseMat(scene.radar, 242, 0)) state.SkipWithError("no match");
    for (auto _ : state) {
        if (!matcher.IsTracking() || !matcher.ParseMat(scene.radar, 242, 0))
            state.SkipWithError("tracking failed");
    }
    state.counters["map_keypoints"] =
        static_cast<double>(scene.store.Complete()->Map.Keypoints.size());
}

// The normal-mode descriptor search alone, the radar's descriptors against the leg's: the
// program's search over the leg's rows of the map and OpenCV's brute-force matcher on those rows
// copied (the same lists), both on the image threads.
void BM_DescriptorSearch(benchmark::State& state, bool bruteForce) {
    Scene& scene = TheScene();
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat query;
    MakeRadarDetector()->detectAndCompute(scene.radar, MakeMatchMask(242), keypoints, query);
    const cv::Mat& map = scene.store.Complete()->Map.Descriptors;
    const std::vector<int>& rows = scene.store.Complete()->LegMatchers[0].Rows;
    const cv::Mat gathered =
        GatherRows(map, rows);  // the matcher needs the rows in a matrix of their own
    for (auto _ : state) {
        auto lists =
            bruteForce ? TwoNearestBruteForce(query, gathered) : TwoNearest(query, map, rows);
        benchmark::DoNotOptimize(lists.data());
    }
    state.counters["query_rows"] = query.rows;
    state.counters["train_rows"] = static_cast<double>(rows.size());
}

BENCHMARK(BM_SiftDetectionAlone)->Apply(bench::WithPercentiles);
BENCHMARK(BM_FrameNormalMode)->Apply(bench::WithPercentiles);
BENCHMARK(BM_FrameTrackingMode)->Apply(bench::WithPercentiles);
BENCHMARK(BM_SiftDetectionOneThread)->MeasureProcessCPUTime()->Apply(bench::WithPercentiles);
BENCHMARK(BM_FrameNormalMode)->MeasureProcessCPUTime()->Apply(bench::WithPercentiles);
BENCHMARK(BM_FrameTrackingMode)->MeasureProcessCPUTime()->Apply(bench::WithPercentiles);
BENCHMARK_CAPTURE(BM_DescriptorSearch, two_nearest, false)
    ->MeasureProcessCPUTime()
    ->Apply(bench::WithPercentiles);
BENCHMARK_CAPTURE(BM_DescriptorSearch, brute_force_matcher, true)
    ->MeasureProcessCPUTime()
    ->Apply(bench::WithPercentiles);

}  // namespace
}  // namespace engine
