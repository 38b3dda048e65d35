// The process's resident memory over repeated route activations through the route worker, each
// followed by a drive around the synthetic world's loop: a new position reader per activation
// (the previous one dropped), the cached map features checked and loaded, then a position
// request per frame. The map-feature set holds 100,000 keypoints: the world's own and others
// elsewhere on the map. Reported: resident memory after the first activation and drive, and
// after the tenth, with the allocator set up as the program sets it (a few shared pools, freed
// memory handed back after each activation), and with the allocator's defaults.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>

#include "contract/base64.h"
#include "contract/checksum.h"
#include "engine/route_worker.h"
#include "platform/http_client.h"
#include "platform/process_memory.h"
#include "tests/engine/session_recorder.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace engine {
namespace {

using testing::PointAlong;

constexpr std::size_t kMapKeypoints = 100000;
constexpr int kActivations = 10;

const contract::Bytes kFeatureKey{9, 8, 7};
const contract::Bytes kRouteKey{1, 2, 3, 4};

class NullLogger final : public PositionReader::Logger {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

// The game window: the radar of the synthetic world around a player somewhere on the loop.
class LoopWindow final : public platform::IWindowCapture {
public:
    bool IsIconic(platform::WindowId) override { return false; }
    std::optional<platform::ClientRect> GetClientRect(platform::WindowId) override {
        return platform::ClientRect{0, 0, 1920, 1080};
    }
    std::optional<platform::CapturedImage> CaptureClientArea(platform::WindowId, std::int32_t, std::int32_t,
                                                             std::int32_t width, std::int32_t) override {
        const testing::SyntheticWorld& world = testing::SharedWorld();
        const float s = along.load();
        cv::Point2f here = PointAlong(world.Loop, s), ahead = PointAlong(world.Loop, s + 15);
        double heading = std::atan2(static_cast<double>(ahead.x - here.x), static_cast<double>(here.y - ahead.y));
        return testing::RenderRadarPixels(world.Map, here, width, heading);
    }

    std::atomic<float> along{0};
};

// The world's features and, up to kMapKeypoints, keypoints with made-up descriptors outside the
// region around the loop.
FeatureMap MapFeatures() {
    const testing::SyntheticWorld& world = testing::SharedWorld();
    const FeatureMap& own = testing::SharedWorldFeatures();
    FeatureMap map;
    map.Keypoints = own.Keypoints;
    map.Descriptors.create(static_cast<int>(kMapKeypoints), own.Descriptors.cols, CV_32FC1);
    own.Descriptors.copyTo(map.Descriptors.rowRange(0, own.Descriptors.rows));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(0, 3000), unit(0, 1);
    while (map.Keypoints.size() < kMapKeypoints) {
        cv::Point2f at(anywhere(random), anywhere(random));
        if (world.FeatureRegion.contains(cv::Point(at))) continue;
        const int row = static_cast<int>(map.Keypoints.size());
        map.Keypoints.emplace_back(at, 2 + 20 * unit(random), 360 * unit(random), 0.05f * unit(random), 0, -1);
        for (int d = 0; d < map.Descriptors.cols; ++d) map.Descriptors.at<float>(row, d) = std::round(unit(random) * 160);
    }
    return map;
}

// The service and the files an activation reads: the route "7" around the loop, its key, and
// the map features, already in the cache.
struct Activations {
    test_support::TempDirectory folder;
    test_support::TestHttpServer server;
    testing::SessionRecorder sessions;

    Activations() {
        const std::string features = testing::EncodeFeatureFile(MapFeatures());
        test_support::WriteFileText(folder / "data" / "features", features);
        server.Reply("/api/features", {200, R"({"key":")" + contract::EncodeBase64(kFeatureKey) + R"(","checksum":")" +
                                                 contract::HmacSha256Hex(kFeatureKey, features) + R"(","url":")" +
                                                 server.Url("/files/features") + R"("})"});
        server.Reply("/api/route/key", {200, R"({"key":")" + contract::EncodeBase64(kRouteKey) + R"("})"});
        test_support::WriteFileText(folder / "routes" / "7.vorlumroute",
                                    testing::EncodeRouteFile(*testing::MakeLoopRoute(testing::SharedWorld()).Route));
    }

    std::unique_ptr<RouteWorker> MakeWorker(std::shared_ptr<LoopWindow> window, std::function<void()> releaseFreeMemory) {
        return std::make_unique<RouteWorker>(
            sessions.service, [] { return platform::WindowId{1}; }, std::make_shared<NullLogger>(),
            RouteWorker::Services{server.BaseUrl(), [] { return platform::MakeHttpClient(); }, std::move(window),
                                  folder / "data" / "features", folder / "routes", std::move(releaseFreeMemory)},
            contract::Bytes{1});
    }
};

// Around the loop and a little beyond its start, a frame every 30 pixels, following the leg the
// replies name. Answers the number of frames that found the player.
int Drive(RouteWorker& worker, LoopWindow& window) {
    const float length = testing::PolylineLength(testing::SharedWorld().Loop);
    int leg = 0, found = 0;
    std::shared_ptr<contract::PlayerPos> previous;
    for (float along = 20; along <= length + 150; along += 30) {
        window.along = std::fmod(along, length);
        std::shared_ptr<contract::PlayerPos> reply = worker.GetPlayerPosition(leg);
        if (reply && reply != previous) {
            ++found;
            leg = reply->Index;
        }
        previous = reply;
    }
    return found;
}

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
        std::unique_ptr<RouteWorker> worker =
            activations.MakeWorker(window, asTheProgram ? std::function<void()>(platform::ReleaseFreeMemory) : nullptr);
        for (int activation = 1; activation <= kActivations; ++activation) {
            if (!worker->SetRoute("7", 0, 1).IsSuccess) {
                state.SkipWithError("the activation failed");
                return;
            }
            found = Drive(*worker, *window);
            if (activation == 1) first = static_cast<double>(platform::ResidentMemoryBytes());
        }
        last = static_cast<double>(platform::ResidentMemoryBytes());
    }
    state.counters["resident_before_MB"] = before / 1e6;
    state.counters["resident_after_first_MB"] = first / 1e6;
    state.counters["resident_after_tenth_MB"] = last / 1e6;
    state.counters["tenth_per_first"] = last / first;
    state.counters["frames_found_per_drive"] = found;
}

BENCHMARK(BM_ResidentMemoryOverActivationsAndDrives)->ArgName("as_the_program")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace engine
