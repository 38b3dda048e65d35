#pragma once
// Points on the fixture road network (roaddb/roads.routerdb, the whole-map network the route
// editor loads as its roads file), for the route editor's tests and benchmark.
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "contract/records/route_model.h"

namespace engine::testing {

// The fixture roads network.
inline std::filesystem::path FixtureRoadsFile() {
    return std::filesystem::path(LUMO_FIXTURES_DIR) / "roaddb" / "roads.routerdb";
}

// Thirty points within 50 m of a road, each of which can be reached by car from every other
// one, spread over the map.
inline constexpr std::array<contract::Position, 30> kTownStops{{
    {72.1506577, 1.32719553}, {72.1275253, 1.37843633}, {72.1285477, 1.4647522},
    {72.1336365, 1.35381997}, {72.1472168, 1.38002253}, {72.1507263, 1.3622942},
    {72.1363831, 1.38649023}, {72.1405945, 1.36181569}, {72.1427231, 1.38128281},
    {72.1684113, 1.41104853}, {72.1372299, 1.33024561}, {72.117897, 1.40729451},
    {72.1338043, 1.32537687}, {72.1341248, 1.33253014}, {72.1540909, 1.33296704},
    {72.1631699, 1.37526202}, {72.1349564, 1.35691404}, {72.1464844, 1.30584967},
    {72.1325912, 1.40264773}, {72.1281586, 1.4575237},  {72.1521149, 1.38882864},
    {72.153862, 1.44335628},  {72.1427536, 1.44389343}, {72.1517105, 1.30272257},
    {72.1517639, 1.40969884}, {72.1577225, 1.43653929}, {72.1697769, 1.30072045},
    {72.1290894, 1.45822155}, {72.124733, 1.30136526},  {72.1418915, 1.38864803},
}};

// A point more than 50 m from every road.
inline constexpr contract::Position kFarFromRoads{72.1670151, 1.32401717};

// A point on "Lone Close", a few streets with no link to the rest of the network.
inline constexpr contract::Position kOnAnIsland{72.1208038, 1.45778382};

// A node of a route: `stop` 0 for a plain point, 1 for a stop, 2 for an end-of-route stop.
inline std::shared_ptr<contract::Node> MakeNode(std::string id, int index,
                                                contract::Position position, int stop = 0) {
    auto node = std::make_shared<contract::Node>();
    node->Id = std::move(id);
    node->Index = index;
    node->Position = position;
    if (stop > 0) {
        node->Stop = std::make_shared<contract::Stop>();
        node->Stop->IsEndOfRoute = stop == 2;
    }
    return node;
}

}  // namespace engine::testing
