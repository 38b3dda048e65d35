#pragma once
// What a route activation through the route worker reads, for the benchmarks that activate: the
// service (features checksum, route key), the cached map-feature set of 100,000 keypoints (the
// synthetic world's own and others elsewhere on the map), the route "7" around the world's loop,
// and a game window whose radar shows the world around a player somewhere on the loop.
#include <atomic>
#include <functional>
#include <memory>

#include "engine/following/route_worker.h"
#include "tests/engine/session_recorder.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace engine::bench {

inline constexpr std::size_t kMapKeypoints = 100000;

class LoopWindow final : public platform::IWindowCapture {
public:
    bool IsIconic(platform::WindowId) override { return false; }
    std::optional<platform::ClientRect> GetClientRect(platform::WindowId) override;
    std::optional<platform::CapturedImage> CaptureClientArea(platform::WindowId, std::int32_t,
                                                             std::int32_t, std::int32_t width,
                                                             std::int32_t) override;

    std::atomic<float> along{0};  // where the player is, along the loop
};

struct Activations {
    test_support::TempDirectory folder;
    test_support::TestHttpServer server;
    testing::SessionRecorder sessions;

    Activations();

    // A worker over all this; `releaseFreeMemory` as the program passes it (or none).
    std::unique_ptr<RouteWorker> MakeWorker(std::shared_ptr<LoopWindow> window,
                                            std::function<void()> releaseFreeMemory);
};

// Around the loop and a little beyond its start, a frame every 30 pixels, following the leg the
// replies name. Answers the number of frames that found the player.
int Drive(RouteWorker& worker, LoopWindow& window);

}  // namespace engine::bench
