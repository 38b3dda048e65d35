// The route editor as the application runs it: the roads file and the routes folder in the
// user's data folder (XDG_DATA_HOME), whatever the working directory. A route is started, its
// stops placed, calculated, saved and opened again, and the saved file's legs are read back the
// way the position pipeline reads them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "contract/json/json.h"
#include "engine/routes/leg_geometry.h"
#include "engine/routes/route_editor_service.h"
#include "engine/routes/route_file.h"
#include "routing/network/leg_network.h"
#include "routing/network/router_db.h"
#include "tests/engine/town_stops.h"
#include "tests/routing/roaddb_fixtures.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class RouteEditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_DATA_HOME");
        savedDataHome_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_DATA_HOME", dataHome_.Path().c_str(), 1);
        savedWorkingDirectory_ = fs::current_path();
        fs::current_path(workingDirectory_.Path());

        const fs::path roads = dataHome_ / "VORLIXAPP" / "LUMO" / "data" / "roads";
        fs::create_directories(roads.parent_path());
        fs::copy_file(testing::FixtureRoadsFile(), roads);
    }

    void TearDown() override {
        fs::current_path(savedWorkingDirectory_);
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    test_support::TempDirectory dataHome_;
    test_support::TempDirectory workingDirectory_;
    std::optional<std::string> savedDataHome_;
    fs::path savedWorkingDirectory_;
};

std::vector<routing::Coordinate> Narrowed(
    const std::vector<std::optional<contract::Position>>& points) {
    std::vector<routing::Coordinate> narrowed;
    for (const auto& p : points)
        narrowed.push_back(
            {static_cast<float>(p.value().Latitude), static_cast<float>(p.value().Longitude)});
    return narrowed;
}

TEST_F(RouteEditorEndToEnd, ARouteIsStartedCalculatedSavedAndOpenedAgain) {
    RouteEditorService editor;
    EXPECT_TRUE(editor.GetRoutes().empty());
    const fs::path routes = dataHome_ / "VORLIXAPP" / "LUMO" / "data" / "routes";
    ASSERT_TRUE(fs::is_directory(routes));

    const contract::RouteResultDTO started = editor.NewRoute();
    ASSERT_TRUE(started.IsSuccess) << started.Message.value_or("");
    const std::shared_ptr<contract::Route> route = started.Value;
    route->Name = "A12";
    // Eight stops placed as the page places them, each snapped onto the roads; the third and the
    // sixth end a leg.
    for (int i = 0; i < 8; ++i) {
        const contract::Position& stop = testing::kTownStops[static_cast<std::size_t>(i)];
        const std::optional<contract::Position> snapped = editor.CalculatePoint(
            static_cast<float>(stop.Latitude), static_cast<float>(stop.Longitude));
        ASSERT_TRUE(snapped);
        route->Nodes->push_back(
            testing::MakeNode("s" + std::to_string(i), i, *snapped, i == 2 || i == 5 ? 2 : 1));
    }

    const std::vector<std::shared_ptr<contract::Path>> calculated = editor.CalculateRoute(route);
    ASSERT_EQ(calculated.size(), 3u);
    ASSERT_TRUE(editor.SaveRoute(route));
    EXPECT_EQ(contract::ToJson(route->Paths), contract::ToJson(calculated));
    EXPECT_EQ(editor.GetRoutes(), std::vector<std::string>{"A12"});

    const contract::RouteResultDTO opened = editor.GetRoute("A12");
    ASSERT_TRUE(opened.IsSuccess) << opened.Message.value_or("");
    EXPECT_EQ(contract::ToJson(opened.Value->Nodes), contract::ToJson(route->Nodes));
    EXPECT_EQ(contract::ToJson(opened.Value->Paths), contract::ToJson(calculated));
    EXPECT_TRUE(opened.Value->Roads->empty());

    // Started in another folder, the editor lists and opens the same route; neither working
    // folder gains a file.
    test_support::TempDirectory elsewhere;
    fs::current_path(elsewhere.Path());
    RouteEditorService again;
    EXPECT_EQ(again.GetRoutes(), std::vector<std::string>{"A12"});
    EXPECT_TRUE(again.GetRoute("A12").IsSuccess);
    EXPECT_TRUE(fs::is_empty(workingDirectory_.Path()));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));

    const std::shared_ptr<contract::Route> stored =
        ReadRouteFile(platform::WalkedFolder::Open(routes), "A12.vorlumroute");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->Roads->size(), 3u);
    const std::vector<std::uint8_t> referenceLeg =
        routing::testing::ReadBytes(routing::testing::RoadDbPath("legs/leg-2pt.routerdb"));
    for (std::size_t leg = 0; leg < 3; ++leg) {
        SCOPED_TRACE(leg);
        const contract::Road& road = *(*stored->Roads)[leg];
        const std::vector<routing::Coordinate> path = Narrowed(*(*stored->Paths)[leg]->Coordinates);
        EXPECT_EQ(road.Key, (std::vector<std::string>{"s2", "s5", "s0"})[leg]);

        // The same bytes as the reference library writes for that path: the vehicle block equals
        // that of a reference leg file, and the whole equals the leg network built from the path.
        const routing::RouterDb db = routing::RouterDb::Deserialize(*road.Data);
        EXPECT_TRUE(std::equal(road.Data->begin() + 0x11, road.Data->begin() + 0x4587,
                               referenceLeg.begin() + 0x11));
        EXPECT_TRUE(*road.Data == routing::BuildLegNetwork(path, db.GetGuid()).Serialize());
        EXPECT_NO_THROW(db.GetSupportedProfile("car"));

        // The leg geometry finds every point of the path on the leg and cuts the whole leg from
        // its first point to its last.
        for (const routing::Coordinate& point : path) {
            const PointOnNetwork found =
                FindPointOnNetwork(db, point.latitude, point.longitude, 1.0f);
            ASSERT_TRUE(found.Found);
            EXPECT_EQ(Haversine(found.Point.latitude, found.Point.longitude, point.latitude,
                                point.longitude),
                      0.0f);
        }
        const std::optional<std::vector<routing::Coordinate>> whole =
            GetShapeOnNetwork(db, path.front(), path.back());
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->front(), path.front());
        EXPECT_EQ(whole->back(), path.back());
        EXPECT_NEAR(GetTotalDistance(*whole), GetTotalDistance(path), 0.5f);
        EXPECT_GT(GetTotalDistance(path), 100.0f);
    }
}

}  // namespace
}  // namespace engine
