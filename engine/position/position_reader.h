#pragma once
// The position reader of one activated route: it holds the route's map features, captures the
// game's radar, matches it against the current leg and answers each position request with the
// player's point on the leg, the next stop, the distances, the rest of the leg and the heading,
// or with its previous answer when a frame fails. One frame runs at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/records/route_model.h"
#include "engine/position/feature_store.h"
#include "engine/position/map_feature_store.h"
#include "engine/position/radar_matching.h"
#include "engine/routes/leg_splitting.h"
#include "engine/routes/network_worker.h"
#include "platform/desktop/window_capture.h"
#include "shared/services/ilogger.h"

namespace engine {

class PositionReader : public std::enable_shared_from_this<PositionReader> {
public:
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.Services.PositionReader";
    using Logger = shared::ILogger<PositionReader>;
    // A published reply is never changed afterwards.
    using Reply = std::shared_ptr<contract::PlayerPos>;

    // What the reader reaches outside itself: the game window's pixels, the service (its API
    // host and a way to make HTTP clients) and the features file.
    struct Services {
        std::shared_ptr<platform::IWindowCapture> WindowCapture;
        HttpClientFactory MakeHttpClient;
        std::string ApiBaseAddress;
        platform::DataFile FeaturesFile;
    };

    // Made with std::make_shared: running work keeps the reader alive.
    PositionReader(std::shared_ptr<Logger> logger, platform::WindowId windowHandle,
                   std::vector<NetworkWorker> legNetworks, std::vector<StructuredNode> legStops,
                   std::vector<std::shared_ptr<contract::Path>> paths, Services services);

    // Fetches, verifies, caches and loads the map features on a worker thread; false on any
    // failure.
    std::future<bool> InitializeFeatures();
    bool VerifyAndCacheFeatures();
    bool LoadFeatures();

    // One frame for the leg on a worker thread; the previous reply (or none) when it fails.
    std::future<Reply> GetPlayerPosition(std::int32_t index);
    // One frame on the calling thread.
    Reply ComputePlayerPosition(std::int32_t index);

    Reply LastPosition() const { return lastPosition_.load(); }
    bool IsTracking() const { return matcher_.IsTracking(); }
    bool IsBusy() const { return isBusy_.load(); }

private:
    enum class Exit { A, B, C };
    Reply Leave(Exit exit);
    Reply Frame(std::int32_t index);

    void Piece(std::string_view text);
    void PieceWithLineEnd(std::string_view text);

    std::shared_ptr<Logger> logger_;
    std::vector<NetworkWorker> legNetworks_;
    std::vector<StructuredNode> legStops_;
    std::vector<std::shared_ptr<contract::Path>> paths_;
    std::shared_ptr<platform::IWindowCapture> windowCapture_;
    FeatureStore features_;
    MapFeatureStore featureLoader_;
    RadarMatcher matcher_;
    std::atomic<std::shared_ptr<contract::PlayerPos>> lastPosition_;
    platform::WindowId windowHandle_;
    std::atomic<bool> isBusy_{false};
};

}  // namespace engine
