#pragma once
// The route worker follows the route the overlay activates: activation reads the route file,
// derives the route's identifier and hash, reads each leg's road network, stores the session and
// creates the route's position reader; position requests go to that reader.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/records/results.h"
#include "contract/records/route_model.h"
#include "engine/following/delayed_release.h"
#include "engine/following/iroute_worker.h"
#include "engine/position/position_reader.h"
#include "engine/routes/route_file.h"
#include "engine/routes/routes_folder.h"
#include "platform/files/data_file.h"
#include "shared/services/iapp_configuration_service.h"

namespace engine {

class RouteWorker final : public IRouteWorker {
public:
    using GameWindowSource = std::function<platform::WindowId()>;

    struct Services {
        std::string ApiBaseAddress;  // the service's API host, "https://host"
        HttpClientFactory MakeHttpClient;
        std::shared_ptr<platform::IWindowCapture> WindowCapture;
        // The features file in the user's data folder.
        platform::DataFile FeaturesFile;
        // The folder of the route files (RoutesFolder::OfUser); activation reads the route there.
        engine::RoutesFolder Routes;
        // Hands the memory that the allocator keeps free back to the system, after an
        // activation has dropped the previous reader and loaded a new one; none: nothing. It runs
        // on a thread of its own, ReleaseDelay after the latest activation answered, so that no
        // answer waits for it.
        std::function<void()> ReleaseFreeMemory;
        std::chrono::milliseconds ReleaseDelay{1000};
    };

    // `gameWindow` answers the game window the process watcher holds now (0 for none);
    // `routeHashKey` keys the route hash (HMAC-SHA1 of the route's node ids), from the settings.
    RouteWorker(std::shared_ptr<shared::IAppConfigurationService> configuration,
                GameWindowSource gameWindow, std::shared_ptr<PositionReader::Logger> logger,
                Services services, contract::Bytes routeHashKey);

    // Waits for the active route's reader to run one frame (a request that finds a frame
    // running is answered at once). A frame keeps its reader, also across a reset.
    std::shared_ptr<contract::PlayerPos> GetPlayerPosition(std::int32_t index) override;
    void Reset() override;
    contract::RouteActivateResultDTO SetRoute(const std::optional<std::string>& name,
                                              std::int32_t index, std::int32_t laps) override;

    std::shared_ptr<contract::RouteWorker> ActiveRoute() const { return activeRoute_.load(); }
    std::shared_ptr<const std::vector<NetworkWorker>> LegNetworks() const {
        return legNetworks_.load();
    }
    std::shared_ptr<PositionReader> Reader() const { return reader_.load(); }
    const contract::Bytes& RouteHashKey() const { return routeHashKey_; }

    // Returns once the memory the activations so far freed has been handed back.
    void WaitForMemoryRelease();

private:
    contract::RouteActivateResultDTO Activate(const std::optional<std::string>& name,
                                              std::int32_t index, std::int32_t laps);
    contract::RouteActivateResultDTO Fail(std::string message);

    std::shared_ptr<shared::IAppConfigurationService> configuration_;
    GameWindowSource gameWindow_;
    std::shared_ptr<PositionReader::Logger> logger_;
    Services services_;
    contract::Bytes routeHashKey_;
    std::atomic<std::shared_ptr<contract::RouteWorker>> activeRoute_;
    std::atomic<std::shared_ptr<const std::vector<NetworkWorker>>> legNetworks_;
    std::atomic<std::shared_ptr<PositionReader>> reader_;
    std::unique_ptr<DelayedRelease> memoryRelease_;  // none without ReleaseFreeMemory
};

// The route's node ids joined with "+" (a null id adds nothing between its separators).
std::string JoinNodeIds(const std::vector<std::shared_ptr<contract::Node>>& nodes);

}  // namespace engine
