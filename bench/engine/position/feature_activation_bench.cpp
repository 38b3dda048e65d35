// Activating a route against a map-feature set of 100,000 keypoints: reading the features file
// alone, streamed into the map as the load does and whole into its record as it once was,
// against the whole load (map matrix, ten leg subsets and matchers, the spare matcher); and the
// heap each needs at its peak next to the descriptor matrix and to what the load keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <opencv2/core/mat.hpp>
#include <random>

#include "bench/engine/bench_statistics.h"
#include "bench/engine/counted_heap.h"
#include "contract/json/json.h"
#include "contract/records/feature_set.h"
#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"
#include "engine/position/feature_file.h"
#include "engine/position/map_coordinates.h"
#include "engine/position/map_feature_store.h"

namespace engine {
namespace {

// Times and weighs three ways of taking in one synthetic features file: parsed whole into a
// record, streamed into a map, and loaded by MapFeatureStore together with the legs' matchers. The
// file and the route's legs are built once, on the first call of TheActivation, and shared by the
// benchmarks, which call it before their loops so that the building is not timed. Three benchmarks
// report time; the last runs the same three paths under the heap counter and reports its figures
// as counters.
class NullLog : public shared::ILog {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

constexpr int kKeypoints = 100000;
constexpr int kLegs = 10;

struct Activation {
    // The features file in a data folder of its own.
    std::filesystem::path data = std::filesystem::temp_directory_path() / "lumo-bench-features";
    // Built from data, so it must stay declared after it: members are initialised in declaration
    // order.
    platform::DataFile file{data, data / "features"};
    std::vector<std::shared_ptr<contract::Path>> paths;
    // Length of the base64 text as written to disk, not of the JSON inside it.
    std::size_t fileBytes = 0;

    // One generator with a fixed seed supplies the keypoints first and the legs' turns afterwards,
    // so runs repeat, but changing the number of keypoints or of draws per keypoint also changes
    // the route.
    Activation() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> anywhere(0, 3000), unit(0, 1);
        {
            contract::FeatureRendered set;
            set.Keypoints = contract::MakeList<contract::MKeyPoint>();
            set.Descriptors = contract::MakeList<float>();
            // Room for 12,800,000 floats (51.2 MB) at once, so the pushes below never reallocate.
            set.Descriptors->reserve(static_cast<std::size_t>(kKeypoints) * 128);
            for (int i = 0; i < kKeypoints; ++i) {
                set.Keypoints->push_back({{anywhere(random), anywhere(random)},
                                          2 + 20 * unit(random),
                                          360 * unit(random),
                                          0.05f * unit(random),
                                          static_cast<std::int32_t>(random() % 8),
                                          -1});
                // The product of two draws from 0 to 1 leans towards small values: 0.5 and 0.5
                // give 40, and the result is a whole number from 0 to 160.
                for (int d = 0; d < 128; ++d)
                    set.Descriptors->push_back(std::round(unit(random) * unit(random) * 160));
            }
            // JSON first, base64 around it; ReadWholeRecord undoes the two in the opposite order.
            std::string text = contract::EncodeBase64(contract::ToJson(set));
            fileBytes = text.size();
            // An ofstream does not create folders, so this has to come before the write.
            std::filesystem::create_directories(data);
            // The stream is a temporary, so the file is flushed and closed when this statement
            // ends, before a benchmark opens it.
            std::ofstream(file.Path, std::ios::binary)
                .write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        // A route of ten legs, each a road of about 300 points, one after the other.
        cv::Point2f at(400, 500);
        float heading = 0.3f;
        std::uniform_real_distribution<float> turn(-0.12f, 0.12f);
        // The position and heading live outside this loop, so each leg sets off from where the
        // previous one ended.
        for (int leg = 0; leg < kLegs; ++leg) {
            auto path = std::make_shared<contract::Path>();
            path->Key = "leg" + std::to_string(leg);
            path->Coordinates = contract::MakeList<std::optional<contract::Position>>();
            for (int i = 0; i < 300; ++i) {
                heading += turn(random);
                cv::Point2f next = at + cv::Point2f(std::cos(heading), std::sin(heading)) * 7.0f;
                // A step that would come within 100 of the map's edge is not taken; the heading
                // swings by 3.1 radians, almost half a turn, instead. From x = 2896 heading
                // straight right, the next x would be 2903, so the point stays and is stored
                // again, and the following step leads back inwards. The leg keeps its 300 points
                // either way.
                if (next.x < 100 || next.x > 2900 || next.y < 100 || next.y > 2900)
                    heading += 3.1f;
                else
                    at = next;
                // Moves the origin from the map's corner to its centre before the conversion to
                // latitude and longitude.
                LatLon ll = MapToLatLon({at.x - kMapCentre, at.y - kMapCentre});
                path->Coordinates->push_back(contract::Position{ll.Latitude, ll.Longitude});
            }
            paths.push_back(path);
        }
    }
    // Runs at normal program exit, as the one instance is a static.
    ~Activation() { std::filesystem::remove_all(data); }
};

Activation& TheActivation() {
    static Activation activation;
    return activation;
}

// The file's record read whole: its text, the decoded JSON and the record held at once.
std::shared_ptr<contract::FeatureRendered> ReadWholeRecord(const platform::DataFile& file) {
    return contract::FromJson<contract::FeatureRendered>(
        contract::DecodeBase64ToStringIgnoringWhiteSpace(
            ReadFileBytes(file.OpenFolder(platform::WalkedFolder::Missing::Refuse), file.Name())));
}

// The file streamed into the map, as the load reads it.
std::optional<FeatureMap> ReadStreamed(const platform::DataFile& file) {
    return ReadFeaturesFile(file.OpenFolder(platform::WalkedFolder::Missing::Refuse), file.Name());
}

void BM_ReadFeaturesFileAlone(benchmark::State& state) {
    Activation& activation = TheActivation();
    for (auto _ : state) {
        auto set = ReadWholeRecord(activation.file);
        benchmark::DoNotOptimize(set.get());
    }
    state.counters["file_MB"] = static_cast<double>(activation.fileBytes) / 1e6;
}

void BM_ReadFeaturesFileStreamed(benchmark::State& state) {
    Activation& activation = TheActivation();
    for (auto _ : state) {
        std::optional<FeatureMap> map = ReadStreamed(activation.file);
        benchmark::DoNotOptimize(map->Descriptors.data);
    }
    state.counters["file_MB"] = static_cast<double>(activation.fileBytes) / 1e6;
}

void BM_LoadFeaturesWithLegMatchers(benchmark::State& state) {
    Activation& activation = TheActivation();
    NullLog log;
    for (auto _ : state) {
        // A new store and loader for each iteration, so every load starts from nothing; their
        // destruction is timed too.
        FeatureStore store;
        MapFeatureStore loader(log, "", nullptr, activation.file, activation.paths, store);
        if (!loader.LoadFeatures()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store.IsComplete());
    }
}

// One activation's heap at its peak, next to the descriptor matrix, to what the activation keeps
// (the map and the legs' subsets) and to reading the file alone, streamed and whole.
void BM_ActivationPeakHeap(benchmark::State& state) {
    Activation& activation = TheActivation();
    const bench::MatrixCounting matrices;
    NullLog log;
    double activationMB = 0, keptMB = 0, streamedMB = 0, wholeMB = 0;
    std::size_t legKeypoints = 0;
    for (auto _ : state) {
        // Each measured block owns what it reads, so that memory is released before the next block
        // is measured.
        wholeMB = bench::PeakHeapMB([&] {
            auto set = ReadWholeRecord(activation.file);
            benchmark::DoNotOptimize(set.get());
        });
        streamedMB = bench::PeakHeapMB([&] {
            std::optional<FeatureMap> map = ReadStreamed(activation.file);
            benchmark::DoNotOptimize(map->Descriptors.data);
        });
        activationMB = bench::PeakHeapMB([&] {
            FeatureStore store;
            MapFeatureStore loader(log, "", nullptr, activation.file, activation.paths, store);
            // Taken once the store and loader exist and compared while both are still alive, so
            // the difference is what the load leaves behind, without buffers it has already freed.
            const std::int64_t before = bench::HeapInUse();
            if (!loader.LoadFeatures()) state.SkipWithError("load failed");
            keptMB = static_cast<double>(bench::HeapInUse() - before) / 1e6;
            // Starts again in each iteration, or the sums would add up across them. A keypoint
            // selected by several legs is counted once for each.
            legKeypoints = 0;
            for (const auto& leg : store.Complete()->LegMatchers)
                legKeypoints += leg.Keypoints.size();
        });
    }
    // 100,000 rows of 128 four-byte floats: 51.2 MB, the yardstick for the ratios below.
    const double matrixMB = kKeypoints * 128.0 * 4 / 1e6;
    state.counters["peak_heap_MB"] = activationMB;
    state.counters["kept_heap_MB"] = keptMB;
    state.counters["read_peak_heap_MB"] = streamedMB;
    state.counters["read_alone_peak_heap_MB"] = wholeMB;
    state.counters["descriptor_matrix_MB"] = matrixMB;
    // A peak of 102.4 MB would give 2, the size of two descriptor matrices.
    state.counters["peak_per_matrix"] = activationMB / matrixMB;
    state.counters["read_peak_per_matrix"] = streamedMB / matrixMB;
    // Near 1, the load needs little beyond what it keeps.
    state.counters["peak_per_kept"] = activationMB / keptMB;
    state.counters["file_MB"] = static_cast<double>(activation.fileBytes) / 1e6;
    state.counters["leg_keypoints"] = static_cast<double>(legKeypoints);
}

// Each repetition is a single read, so the aggregates, p95 included, are taken over seven samples.
BENCHMARK(BM_ReadFeaturesFileAlone)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p95", bench::Percentile95)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFeaturesFileStreamed)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p95", bench::Percentile95)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFeaturesWithLegMatchers)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p95", bench::Percentile95)
    ->Unit(benchmark::kMillisecond);
// The time shown covers both reads, the load and the counting together; the counters are the
// figures to read.
BENCHMARK(BM_ActivationPeakHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
