// The paths of a 30-stop route over the fixture roads network, as the page asks for them while
// a route is edited ("calculateroute"): every leg between end-of-route stops, each pair of
// consecutive stops snapped and routed.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/engine/bench_statistics.h"
#include "engine/routes/route_editor_service.h"
#include "tests/engine/town_stops.h"

namespace engine {
namespace {

class NoShell : public platform::IShell {
public:
    bool Open(const std::string&) override { return false; }
    std::unique_ptr<platform::IPrivateOpening> OpenPrivately(const std::string&) override {
        return nullptr;
    }
};

// Thirty stops, every fifth one ending a leg: six legs of five and a closing one.
std::shared_ptr<contract::Route> ThirtyStopRoute() {
    auto route = std::make_shared<contract::Route>();
    route->Name = "30";
    for (std::size_t i = 0; i < testing::kTownStops.size(); ++i) {
        route->Nodes->push_back(testing::MakeNode("s" + std::to_string(i), static_cast<int>(i),
                                                  testing::kTownStops[i], i % 5 == 4 ? 2 : 1));
    }
    return route;
}

void BM_CalculateRouteOfThirtyStops(benchmark::State& state) {
    std::ostringstream console;
    RouteEditorService::Options options;
    // The fixture's roads in a data folder of the bench's own, as the editor reads them.
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "lumo-bench-roads";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(testing::FixtureRoadsFile(), data / "roads");
    options.RoadsFile = {data, data / "roads"};
    options.Shell = std::make_shared<NoShell>();
    options.Console = &console;
    RouteEditorService editor(options);
    if (!editor.UpdateRoadNetwork()) state.SkipWithError("the fixture roads network did not load");
    std::filesystem::remove_all(data);
    const auto route = ThirtyStopRoute();
    std::size_t points = 0;
    for (auto _ : state) {
        const auto paths = editor.CalculateRoute(route);
        if (paths.size() != 7) state.SkipWithError("a leg was not calculated");
        points = 0;
        for (const auto& path : paths) points += path->Coordinates->size();
        benchmark::DoNotOptimize(paths.data());
    }
    state.counters["path_points"] = static_cast<double>(points);
}

BENCHMARK(BM_CalculateRouteOfThirtyStops)->Apply(bench::WithPercentiles);

}  // namespace
}  // namespace engine
