/*
 * Sets up a synthetic world in which a route worker can activate a route and follow it without a
 * game or a remote service. Constructing Activations writes the feature and route files and
 * registers the server's answers; MakeWorker then gives a worker those paths, the server's address
 * and a window. Drive moves the window's `along` before each position request, and the captured
 * radar image is rendered from that value. The folder and server belong to Activations, so it must
 * outlive the workers it makes.
 */
#include "bench/engine/activation_scene.h"

#include <cmath>
#include <random>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "platform/network/http_client.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/support/file_text.h"

namespace engine::bench {
namespace {

using testing::PointAlong;

// Both signs the features text and is sent to the worker, so the checksum can be verified with the
// key that arrives beside it.
const contract::Bytes kFeatureKey{9, 8, 7};
const contract::Bytes kRouteKey{1, 2, 3, 4};

class NullLogger final : public PositionReader::Logger {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

// The world's features and, up to kMapKeypoints, keypoints with made-up descriptors outside the
// region around the loop.
FeatureMap MapFeatures() {
    const testing::SyntheticWorld& world = testing::SharedWorld();
    const FeatureMap& own = testing::SharedWorldFeatures();
    FeatureMap map;
    map.Keypoints = own.Keypoints;
    // Allocates the rows at once but leaves them unset: the copy below fills the world's own rows
    // and the loop fills the rest. Row i must describe keypoint i throughout.
    map.Descriptors.create(static_cast<int>(kMapKeypoints), own.Descriptors.cols, CV_32FC1);
    // rowRange is a view, so the copy lands in map.Descriptors only while size and type match;
    // own.Descriptors must be CV_32FC1 with at most kMapKeypoints rows.
    own.Descriptors.copyTo(map.Descriptors.rowRange(0, own.Descriptors.rows));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(0, 3000), unit(0, 1);
    while (map.Keypoints.size() < kMapKeypoints) {
        cv::Point2f at(anywhere(random), anywhere(random));
        // A point inside the region is dropped and drawn again, so made-up keypoints do not mix
        // with the real ones near the loop.
        if (world.FeatureRegion.contains(cv::Point(at))) continue;
        // Taken before the keypoint is added, when the count equals the new keypoint's index and
        // thus its row.
        const int row = static_cast<int>(map.Keypoints.size());
        map.Keypoints.emplace_back(at, 2 + 20 * unit(random), 360 * unit(random),
                                   0.05f * unit(random), 0, -1);
        for (int d = 0; d < map.Descriptors.cols; ++d)
            map.Descriptors.at<float>(row, d) = std::round(unit(random) * 160);
    }
    return map;
}

}  // namespace

std::optional<platform::ClientRect> LoopWindow::GetClientRect(platform::WindowId) {
    return platform::ClientRect{0, 0, 1920, 1080};
}

std::optional<platform::CapturedImage> LoopWindow::CaptureClientArea(platform::WindowId,
                                                                     std::int32_t, std::int32_t,
                                                                     std::int32_t width,
                                                                     std::int32_t) {
    const testing::SyntheticWorld& world = testing::SharedWorld();
    const float s = along.load();
    cv::Point2f here = PointAlong(world.Loop, s), ahead = PointAlong(world.Loop, s + 15);
    // The heading is taken towards a point 15 pixels further along. Image y grows downwards, so
    // the y difference is reversed: 0 is up the map, and a point straight to the right gives pi/2,
    // clockwise.
    double heading =
        std::atan2(static_cast<double>(ahead.x - here.x), static_cast<double>(here.y - ahead.y));
    return testing::RenderRadarPixels(world.Map, here, width, heading);
}

Activations::Activations() {
    // The same string is written to the cache and signed below. If the two differed, the cached
    // file would not match the checksum the server announces.
    const std::string features = testing::EncodeFeatureFile(MapFeatures());
    test_support::WriteFileText(folder / "data" / "features", features);
    server.Reply("/api/features",
                 {200, R"({"key":")" + contract::EncodeBase64(kFeatureKey) + R"(","checksum":")" +
                           contract::HmacSha256Hex(kFeatureKey, features) + R"(","url":")" +
                           server.Url("/files/features") + R"("})"});
    server.Reply("/api/route/key",
                 {200, R"({"key":")" + contract::EncodeBase64(kRouteKey) + R"("})"});
    test_support::WriteFileText(
        folder / "routes" / "7.vorlumroute",
        testing::EncodeRouteFile(*testing::MakeLoopRoute(testing::SharedWorld()).Route));
}

std::unique_ptr<RouteWorker> Activations::MakeWorker(std::shared_ptr<LoopWindow> window,
                                                     std::function<void()> releaseFreeMemory) {
    // The window id is a fixed 1, which LoopWindow ignores. The worker shares the window with the
    // caller, who keeps a pointer to it to move the player.
    return std::make_unique<RouteWorker>(
        sessions.service, [] { return platform::WindowId{1}; }, std::make_shared<NullLogger>(),
        RouteWorker::Services{server.BaseUrl(),
                              [] { return platform::MakeHttpClient(); },
                              std::move(window),
                              {folder.Path(), folder / "data" / "features"},
                              RoutesFolder(folder.Path(), folder / "routes"),
                              std::move(releaseFreeMemory)},
        contract::Bytes{1});
}

int Drive(RouteWorker& worker, LoopWindow& window) {
    const float length = testing::PolylineLength(testing::SharedWorld().Loop);
    int leg = 0, found = 0;
    std::shared_ptr<contract::PlayerPos> previous;
    // With a loop of 1000 pixels, along runs 20, 50, ... 1130, which is 38 requests; fmod maps the
    // last to 130, past the start again.
    for (float along = 20; along <= length + 150; along += 30) {
        window.along = std::fmod(along, length);
        std::shared_ptr<contract::PlayerPos> reply = worker.GetPlayerPosition(leg);
        // Compares pointers, not positions: the same object again is not a new find. Holding
        // previous keeps that object alive, so a new reply cannot reuse its address. After a miss,
        // leg keeps its last value.
        if (reply && reply != previous) {
            ++found;
            leg = reply->Index;
        }
        previous = reply;
    }
    return found;
}

}  // namespace engine::bench
