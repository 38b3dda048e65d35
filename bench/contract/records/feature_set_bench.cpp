// Reading the map-feature file: Base64 text -> JSON -> key points and the descriptor matrix,
// against Base64-decoding the same text alone; whole, and in pieces straight into where the key
// points and descriptors are kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "contract/json/json.h"
#include "contract/records/feature_set.h"
#include "contract/text/base64.h"

namespace {

// Sizes the generated file, the sinks' reserved room and the counts the readers check, so they
// change together.
constexpr std::size_t kKeyPoints = 100'000;

// A feature file like the service's: key points over the 3000-pixel map, SIFT descriptors of
// whole numbers 0..255 with many zeros, as single-precision values.
const std::string& FeatureFileText() {
    // Built once, on the first call. The benchmarks fetch the text before their loops, so
    // generating it is not timed, and the fixed seed gives them the same text to read.
    static const std::string text = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coordinate(0.f, 3000.f);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        contract::FeatureRendered features;
        features.Keypoints = contract::MakeList<contract::MKeyPoint>();
        features.Descriptors = contract::MakeList<float>();
        features.Keypoints->reserve(kKeyPoints);
        // Descriptors are one flat list: the row of key point i starts at element i *
        // kDescriptorLength. The loop below keeps this by adding one full row after each key
        // point.
        features.Descriptors->reserve(kKeyPoints * contract::FeatureRendered::kDescriptorLength);
        for (std::size_t i = 0; i < kKeyPoints; ++i) {
            contract::MKeyPoint point;
            point.Point = {coordinate(rng), coordinate(rng)};
            point.Size = 1.5f + 20 * unit(rng);
            point.Angle = 360 * unit(rng);
            point.Response = 0.1f * unit(rng);
            // The mask keeps the low 24 bits, so the value is between 0 and 16777215 and never
            // turns negative in the cast.
            point.Octave = static_cast<std::int32_t>(rng() & 0xFFFFFF);
            point.ClassId = -1;
            features.Keypoints->push_back(point);
            for (std::size_t k = 0; k < contract::FeatureRendered::kDescriptorLength; ++k) {
                // About 40 percent of the values are set to zero outright; the others are whole
                // numbers from 0 to 159.
                float value = unit(rng) < 0.4f ? 0.f : static_cast<float>(rng() % 160);
                features.Descriptors->push_back(value);
            }
        }
        return contract::EncodeBase64(contract::ToJson(features));
    }();
    return text;
}

void BM_DecodeBase64Only(benchmark::State& state) {
    const std::string& text = FeatureFileText();
    for (auto _ : state) {
        std::string json = contract::DecodeBase64ToString(text);
        benchmark::DoNotOptimize(json.data());
    }
    // Throughput counts Base64 characters, not decoded bytes. The other two benchmarks count the
    // same way, so their rates compare directly with this one.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadFeatureFile(benchmark::State& state) {
    const std::string& text = FeatureFileText();
    for (auto _ : state) {
        // The whole decoded JSON exists as a temporary string until FromJson returns, so at that
        // point memory holds both the text and the records read from it.
        auto features =
            contract::FromJson<contract::FeatureRendered>(contract::DecodeBase64ToString(text));
        // Guards the timing: a read that lost or doubled key points is reported as an error
        // instead of as a speed.
        if (features->Keypoints->size() != kKeyPoints) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(features->Descriptors->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Keeps a streamed list's elements in a vector that has room for them all.
template <class T>
class VectorSink final : public contract::ElementSink<T> {
public:
    // Reserving up front means Append does not reallocate while the list stays within room; a
    // longer list still works, but the vector grows.
    explicit VectorSink(std::size_t room) { elements.reserve(room); }
    void Null() override {}
    // Clearing here leaves just the latest list if a sink is fed more than once, and keeps the
    // reserved capacity.
    void Start() override { elements.clear(); }
    void Append(std::span<const T> more) override {
        elements.insert(elements.end(), more.begin(), more.end());
    }
    void End() override {}

    std::vector<T> elements;
};

void BM_ReadFeatureFileInPieces(benchmark::State& state) {
    const std::string& text = FeatureFileText();
    for (auto _ : state) {
        // The sinks are made inside the loop, so allocating their room is timed, as the allocation
        // of the lists is in BM_ReadFeatureFile.
        VectorSink<contract::MKeyPoint> keypoints(kKeyPoints);
        VectorSink<float> descriptors(kKeyPoints * contract::FeatureRendered::kDescriptorLength);
        // Holds pointers to the sinks, which must therefore outlive ReadJson. ReadJson pulls JSON
        // from the decoding source, which pulls Base64 from text, and the list elements go to the
        // sinks, so this function never holds the decoded text as one string.
        contract::StreamedFeatureRendered features{{&keypoints}, {&descriptors}};
        contract::StringTextSource base64(text);
        contract::Base64DecodingSource json(base64);
        contract::ReadJson(json, features);
        if (keypoints.elements.size() != kKeyPoints) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(descriptors.elements.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The 95th percentile of the repetitions (nearest rank), next to their mean and median.
double Percentile95(const std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    // The rank counts from 1, hence the 1 taken off below. With 10 samples, 9.5 rounds up to rank
    // 10, the largest; with 30, 28.5 gives rank 29, the second largest.
    const auto rank =
        static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

// No repetition count is set here, so the p95 row appears only when the run asks for repetitions,
// for example with --benchmark_repetitions.
BENCHMARK(BM_DecodeBase64Only)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("p95", Percentile95);
BENCHMARK(BM_ReadFeatureFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("p95", Percentile95);
BENCHMARK(BM_ReadFeatureFileInPieces)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("p95", Percentile95);

}  // namespace
