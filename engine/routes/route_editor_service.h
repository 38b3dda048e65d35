#pragma once
// The route editor: the routes folder and its listing, handing a route to the page, snapping
// points and calculating leg paths over the road network of the whole map while a route is
// edited, and saving a route with one small road network per leg.
//
// The editor holds one road network, loaded from the roads file by every NewRoute and GetRoute
// and replaced only by the next successful load; until the first one, calculations answer
// nothing and saving refuses. Each operation works on the network that is current when it
// starts, from start to end, so operations may run on several threads at once.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contract/records/results.h"
#include "contract/records/route_model.h"
#include "engine/routes/iroute_editor_service.h"
#include "engine/routes/leg_splitting.h"
#include "engine/routes/road_network.h"
#include "engine/routes/route_file.h"
#include "engine/routes/routes_folder.h"
#include "platform/desktop/shell.h"
#include "platform/files/data_file.h"
#include "routing/network/coordinate.h"

namespace engine {

class RouteEditorService final : public IRouteEditorService {
public:
    // Every point is snapped onto the network within this many metres.
    static constexpr float kSearchDistance = 50.0f;

    struct Options {
        // The routes folder; none: RoutesFolder::OfUser(platform::LocalApplicationData()) at each
        // use.
        std::optional<engine::RoutesFolder> Routes;
        // The roads file; an empty path: RoadsFileUnder(platform::LocalApplicationData()) at each
        // load.
        platform::DataFile RoadsFile;
        // Opens the routes folder; null: platform::MakeShell().
        std::shared_ptr<platform::IShell> Shell;
        // Where saving writes its diagnostics and failures; null: the standard output.
        std::ostream* Console = nullptr;
    };

    // The routes folder and the roads file of the user's data folder, the desktop's file manager
    // and the standard output.
    RouteEditorService();
    explicit RouteEditorService(Options options);

    void OpenRouteFolder() override;
    std::vector<std::string> GetRoutes() override;
    contract::RouteResultDTO NewRoute() override;
    contract::RouteResultDTO GetRoute(const std::optional<std::string>& name) override;
    bool SaveRoute(const std::shared_ptr<contract::Route>& route) override;
    std::optional<contract::Position> CalculatePoint(float latitude, float longitude) override;
    std::vector<contract::Position> CalculatePath(
        const contract::Position& current, const std::optional<contract::Position>& previous,
        const std::optional<contract::Position>& next) override;
    std::vector<std::shared_ptr<contract::Path>> CalculateRoute(
        const std::shared_ptr<contract::Route>& route) override;

    // Loads the roads file (LoadNetwork): true once it is the current network, false on any
    // failure, which leaves the previous network current.
    bool UpdateRoadNetwork();
    // Loads the roads file and makes it the current network. Throws on any failure.
    void LoadNetwork();

    // The current network, or null before the first successful load.
    std::shared_ptr<const Network> CurrentNetwork() const { return network_.load(); }

    // The editor's leg splitting: all of a route's nodes, ordered by index, cut at end-of-route
    // stops (SplitEditorNodes).
    static std::vector<NodeList> SplitNodes(const NodeList& nodes);

private:
    engine::RoutesFolder Routes() const;
    platform::DataFile RoadsFile() const;
    std::ostream& Console() const;

    Options options_;
    std::atomic<std::shared_ptr<const Network>> network_;
};

}  // namespace engine
