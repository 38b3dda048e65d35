/*
 * Runs the route editor service against a temporary folder, with a recording shell and a string
 * stream in place of the desktop and the console. Starting or opening a route is what loads the
 * roads file, so tests that need a network install the fixture roads and start a route first.
 * Routes are then built from a few town stops, calculated or saved, and the outcome is compared
 * with single path calls, the written route file, the leg networks inside it or the console lines.
 * Failed calls are also checked for what they leave behind: the earlier network, the route's own
 * lists and the folder.
 */
#include "engine/routes/route_editor_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "routing/network/router_db.h"
#include "tests/engine/town_stops.h"
#include "tests/routing/roaddb_fixtures.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using contract::Position;
using testing::kFarFromRoads;
using testing::kOnAnIsland;
using testing::kTownStops;
using testing::MakeNode;

// Keeps the targets it is asked to open and replies with `answer`, so a test can read what was
// opened and can also play a desktop that refuses.
class RecordingShell : public platform::IShell {
public:
    bool Open(const std::string& target) override {
        targets.push_back(target);
        return answer;
    }
    std::unique_ptr<platform::IPrivateOpening> OpenPrivately(const std::string&) override {
        return nullptr;
    }
    std::vector<std::string> targets;
    bool answer = true;
};

// The name is optional so that a route without one can be built. Paths and Roads stay as a new
// Route has them; a later test pushes into both directly, so they must not be null.
std::shared_ptr<contract::Route> MakeRoute(std::optional<std::string> name,
                                           std::vector<std::shared_ptr<contract::Node>> nodes) {
    auto route = std::make_shared<contract::Route>();
    route->Name = std::move(name);
    route->Nodes = std::make_shared<NodeList>(std::move(nodes));
    return route;
}

// Two legs over three town stops: A, B (end of route), C, then back to A.
std::shared_ptr<contract::Route> TwoLegRoute(std::string name) {
    // The last argument, 2, makes B the end of a leg. The legs are A-B with key B, and B-C-A with
    // key A, because the loop closes at the first node.
    return MakeRoute(std::move(name),
                     {MakeNode("A", 0, kTownStops[0], 1), MakeNode("B", 1, kTownStops[1], 2),
                      MakeNode("C", 2, kTownStops[2], 1)});
}

// Within about a metre: a route's shape starts and ends where its end points, already snapped,
// snap again, a few centimetres from where they were.
::testing::AssertionResult Near(const Position& a, const Position& b) {
    // A difference of 1e-5 degrees is about 1.1 m in latitude, but only about 0.34 m in longitude
    // at 72 degrees north, where the meridians lie closer together.
    if (std::abs(a.Latitude - b.Latitude) < 1e-5 && std::abs(a.Longitude - b.Longitude) < 1e-5) {
        return ::testing::AssertionSuccess();
    }
    // With the stream's default of six digits 72.1506577 would print as 72.1507 and hide the very
    // differences this check is about.
    return ::testing::AssertionFailure()
           << std::setprecision(9) << "(" << a.Latitude << ", " << a.Longitude << ") is not near ("
           << b.Latitude << ", " << b.Longitude << ")";
}

// Leg networks hold single-precision coordinates, so a double position has to be narrowed before
// it can be compared with them for equality.
routing::Coordinate Narrow(const Position& p) {
    return {static_cast<float>(p.Latitude), static_cast<float>(p.Longitude)};
}

// The order of the members matters. `root_` comes first because both paths are built from it, and
// `service_` comes last so that it is destroyed while the stream it was given a pointer to still
// exists.
class RouteEditorServiceTest : public ::testing::Test {
protected:
    RouteEditorServiceTest() {
        RouteEditorService::Options options;
        options.Routes = RoutesFolder(root_.Path(), routesFolder_);
        options.RoadsFile = {root_.Path(), roadsFile_};
        options.Shell = shell_;
        options.Console = &console_;
        service_ = std::make_unique<RouteEditorService>(options);
    }

    // Overwrites a roads file that is already there, so a test can change the roads between two
    // loads of the same service.
    void InstallRoads(const fs::path& source = testing::FixtureRoadsFile()) {
        fs::create_directories(roadsFile_.parent_path());
        fs::copy_file(source, roadsFile_, fs::copy_options::overwrite_existing);
    }

    // Loads the fixture roads network as the editor's network.
    void Load() {
        InstallRoads();
        ASSERT_TRUE(service_->NewRoute().IsSuccess);
    }

    // Uses EXPECT and a default position on failure, because the fatal ASSERT macros cannot be
    // used in a function that returns a value.
    Position Snapped(const Position& p) {
        std::optional<Position> snapped = service_->CalculatePoint(static_cast<float>(p.Latitude),
                                                                   static_cast<float>(p.Longitude));
        EXPECT_TRUE(snapped.has_value());
        return snapped.value_or(Position{});
    }

    test_support::TempDirectory root_;
    fs::path routesFolder_ = root_ / "data" / "routes";
    fs::path roadsFile_ = root_ / "local" / "VORLIXAPP" / "LUMO" / "data" / "roads";
    std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
    std::ostringstream console_;
    std::unique_ptr<RouteEditorService> service_;
};

// Without a network the calls report failure through empty results and false, not by throwing.
TEST_F(RouteEditorServiceTest, NothingIsCalculatedOrSavedBeforeTheFirstLoad) {
    EXPECT_FALSE(service_->CalculatePoint(72.1506577f, 1.32719553f));
    EXPECT_TRUE(service_->CalculatePath(kTownStops[0], kTownStops[1], std::nullopt).empty());
    EXPECT_TRUE(service_->CalculateRoute(TwoLegRoute("7")).empty());
    EXPECT_FALSE(service_->SaveRoute(TwoLegRoute("7")));
    EXPECT_FALSE(fs::exists(routesFolder_ / "7.vorlumroute"));
}

TEST_F(RouteEditorServiceTest, NewRouteLoadsTheRoadsFileEachTime) {
    struct Case {
        const char*
            roads;  // fixture to install, "" for none, "text" for a file that is no database
        bool loads;
    };
    // The loading case has to stay last. One service runs through all the cases, and a failed load
    // keeps an earlier network, so after a success the check for a null CurrentNetwork would no
    // longer hold.
    for (const Case& c : {Case{"", false}, Case{"text", false},
                          Case{"golden/golden-v1.routerdb", false},  // no "car"
                          Case{"roads.routerdb", true}}) {
        // The first case writes nothing and so meets a missing file; each later case replaces what
        // the one before it left.
        if (std::string_view(c.roads) == "text")
            test_support::WriteFileText(roadsFile_, "not a router database");
        if (std::string_view(c.roads).ends_with(".routerdb"))
            InstallRoads(routing::testing::RoadDbPath(c.roads));

        const contract::RouteResultDTO result = service_->NewRoute();
        EXPECT_EQ(result.IsSuccess, c.loads) << c.roads;
        if (c.loads) {
            EXPECT_EQ(result.Message, "Ok");
            ASSERT_TRUE(result.Value);
            EXPECT_EQ(result.Value->Name, "");
            EXPECT_TRUE(result.Value->Nodes && result.Value->Nodes->empty());
            EXPECT_TRUE(result.Value->Paths && result.Value->Paths->empty());
            EXPECT_TRUE(result.Value->Roads && result.Value->Roads->empty());
        } else {
            EXPECT_EQ(result.Message, "Unable to update road network") << c.roads;
            EXPECT_EQ(result.Value, nullptr);
            EXPECT_EQ(service_->CurrentNetwork(), nullptr);
        }
    }
}

TEST_F(RouteEditorServiceTest, AFailedLoadLeavesTheEarlierNetworkInUse) {
    Load();
    // Holding the pointer lets the check below show that the very same network object is still in
    // use, not an equal one loaded again.
    const auto network = service_->CurrentNetwork();
    fs::remove(roadsFile_);
    EXPECT_FALSE(service_->UpdateRoadNetwork());
    EXPECT_EQ(service_->NewRoute().Message, "Unable to update road network");
    EXPECT_EQ(service_->CurrentNetwork(), network);
    // The kept network still answers, although its roads file is gone.
    EXPECT_TRUE(service_->CalculatePoint(72.1506577f, 1.32719553f));
}

TEST_F(RouteEditorServiceTest, GetRouteFailures) {
    const auto stored = TwoLegRoute("5");
    struct Case {
        std::optional<std::string> name;
        const char* fileText;  // the route file's text, or null for none
        bool roads;
        const char* message;
    };
    const std::string routeText = RouteFileText(*stored);
    // Both texts are valid Base64 around valid JSON, so decoding succeeds: `null` yields no route
    // at all, while an array is the wrong kind of value. The two end in different messages.
    const std::string nullText = contract::EncodeBase64("null");
    const std::string arrayText = contract::EncodeBase64("[1,2]");
    for (const Case& c : {
             Case{std::nullopt, nullptr, true, "Route does not exist"},
             Case{"", nullptr, true, "Route does not exist"},
             Case{"../x", nullptr, true, "Route does not exist"},
             Case{"a/b", nullptr, true, "Route does not exist"},
             Case{"a\\b", nullptr, true, "Route does not exist"},
             Case{"c:x", nullptr, true, "Route does not exist"},
             Case{"9", nullptr, true, "Route does not exist"},
             Case{"5", nullText.c_str(), true, "Unable to deserialize route"},
             Case{"5", "not Base64 at all!", true, "Unexpected error"},
             Case{"5", arrayText.c_str(), true, "Unexpected error"},
             Case{"5", routeText.c_str(), false, "Unable to update road network"},
         }) {
        const std::string label = c.name.value_or("<null>");
        // Starts each case from an empty root. A routes folder or roads file left by the case
        // before would spoil the check on the folder at the end of the loop.
        fs::remove_all(root_.Path());
        fs::create_directories(root_.Path());
        // The name is dereferenced only when there is a text to write, so a case with a null name
        // must have a null text too.
        if (c.fileText)
            test_support::WriteFileText(routesFolder_ / (*c.name + ".vorlumroute"), c.fileText);
        if (c.roads) InstallRoads();

        const contract::RouteResultDTO result = service_->GetRoute(c.name);
        EXPECT_FALSE(result.IsSuccess) << label;
        EXPECT_EQ(result.Value, nullptr) << label;
        EXPECT_EQ(result.Message, c.message) << label;
        // A name that is not a plain file name touches nothing; any other creates the folder.
        const bool plain =
            c.name && !c.name->empty() && c.name->find_first_of("/\\:") == std::string::npos;
        EXPECT_EQ(fs::exists(routesFolder_), plain) << label;
    }
}

TEST_F(RouteEditorServiceTest, GetRouteHandsOverNodesAndPathsButNotTheLegNetworks) {
    InstallRoads();
    const auto stored = TwoLegRoute("5");
    stored->Paths->push_back(std::make_shared<contract::Path>(
        contract::Path{"B", contract::MakeList<std::optional<Position>>({kTownStops[3]})}));
    // Three bytes are no leg network. Opening the route must still succeed, with the road left out
    // of the result.
    stored->Roads->push_back(
        std::make_shared<contract::Road>(contract::Road{"B", contract::Bytes{1, 2, 3}}));
    fs::create_directories(routesFolder_);
    WriteRouteFile(platform::WalkedFolder::Open(routesFolder_), "5.vorlumroute", *stored);

    const contract::RouteResultDTO result = service_->GetRoute("5");
    ASSERT_TRUE(result.IsSuccess);
    EXPECT_EQ(result.Message, "Ok");
    EXPECT_EQ(result.Value->Name, "5");
    EXPECT_EQ(contract::ToJson(result.Value->Nodes), contract::ToJson(stored->Nodes));
    EXPECT_EQ(contract::ToJson(result.Value->Paths), contract::ToJson(stored->Paths));
    ASSERT_TRUE(result.Value->Roads);
    EXPECT_TRUE(result.Value->Roads->empty());
    // Opening a route loads the roads as well, so its points can be edited without a call to
    // NewRoute first.
    EXPECT_NE(service_->CurrentNetwork(), nullptr);
}

TEST_F(RouteEditorServiceTest, CalculatePointSnapsAsTheReferenceResolves) {
    Load();
    int checked = 0;
    for (const auto& line :
         routing::testing::ReadJsonLines(routing::testing::RoadDbPath("roads.resolve.jsonl"))) {
        // At an edge's very end the reference's offset can wrap past 65535 and land near the
        // edge's start; we keep the end (the router's own tests hold those cases).
        if (line["search_m"].get<double>() != 50 ||
            line["note"].get<std::string>().starts_with("exactly vertex"))
            continue;
        // Counts only the lines that pass the filter above: the counter goes from 0 to 59 for the
        // lines compared, and the next one ends the loop.
        if (checked++ == 60) break;
        const float lat = routing::testing::F(line["lat"]), lon = routing::testing::F(line["lon"]);
        const std::optional<Position> snapped = service_->CalculatePoint(lat, lon);
        ASSERT_EQ(snapped.has_value(), line["ok"].get<bool>()) << line["id"];
        // A line the reference could not resolve still counts as checked: both sides have failed
        // by now, and there is no position to compare.
        if (!snapped) continue;
        const routing::Coordinate expected = routing::testing::C(line["on_network"]);
        EXPECT_NEAR(snapped->Latitude, expected.latitude, 1e-5) << line["id"];
        EXPECT_NEAR(snapped->Longitude, expected.longitude, 1e-5) << line["id"];
        // A single-precision value widened: narrowing gives it back exactly.
        EXPECT_EQ(static_cast<double>(static_cast<float>(snapped->Latitude)), snapped->Latitude);
    }
}

TEST_F(RouteEditorServiceTest, CalculatePathJoinsTheShapesThroughThePoint) {
    Load();
    const Position here = Snapped(kTownStops[1]);
    // The arguments are the current point, the previous one and the next one. The shape runs in
    // driving order, so `before` ends at the current point and `after` starts there.
    const auto before = service_->CalculatePath(here, kTownStops[0], std::nullopt);
    const auto after = service_->CalculatePath(here, std::nullopt, kTownStops[2]);
    ASSERT_GE(before.size(), 2u);
    ASSERT_GE(after.size(), 2u);
    EXPECT_TRUE(Near(before.front(), Snapped(kTownStops[0])));
    EXPECT_TRUE(Near(before.back(), here));
    EXPECT_TRUE(Near(after.front(), here));
    EXPECT_TRUE(Near(after.back(), Snapped(kTownStops[2])));

    std::vector<Position> both = before;
    // The two shapes are expected end to end with nothing merged, so the current point stands
    // twice, as the last point of one and the first of the other.
    both.insert(both.end(), after.begin(), after.end());
    EXPECT_EQ(service_->CalculatePath(here, kTownStops[0], kTownStops[2]), both);

    struct Case {
        const char* what;
        Position current;
        std::optional<Position> previous, next;
    };
    // One bad neighbour empties the whole result, even where the other half could be routed: with
    // the next point out of reach, the shape from the previous point is dropped too.
    for (const Case& c :
         {Case{"no neighbours", here, std::nullopt, std::nullopt},
          Case{"next out of reach", here, kTownStops[0], kFarFromRoads},
          Case{"previous on an island", here, kOnAnIsland, kTownStops[2]},
          Case{"current out of reach", kFarFromRoads, kTownStops[0], kTownStops[2]}}) {
        EXPECT_TRUE(service_->CalculatePath(c.current, c.previous, c.next).empty()) << c.what;
    }
}

// By index the nodes run A (1), B (4), x (5), C (7). B ends the first leg, and the second goes on
// through x and C and closes at A, which gives the keys B and A.
TEST_F(RouteEditorServiceTest, CalculateRouteGivesOnePathPerLegInLegOrder) {
    Load();
    // Given out of index order: the nodes are taken by index.
    const auto route =
        MakeRoute("1", {MakeNode("C", 7, kTownStops[2], 1), MakeNode("A", 1, kTownStops[0], 1),
                        MakeNode("B", 4, kTownStops[1], 2), MakeNode("x", 5, kTownStops[3])});
    const auto paths = service_->CalculateRoute(route);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]->Key, "B");
    EXPECT_EQ(paths[1]->Key, "A");
    // Leg A-B, then B-x-C-A: consecutive shapes meet at a point that stands twice.
    EXPECT_TRUE(Near(paths[0]->Coordinates->front().value(), Snapped(kTownStops[0])));
    EXPECT_TRUE(Near(paths[0]->Coordinates->back().value(), Snapped(kTownStops[1])));
    EXPECT_TRUE(Near(paths[1]->Coordinates->front().value(), Snapped(kTownStops[1])));
    EXPECT_TRUE(Near(paths[1]->Coordinates->back().value(), Snapped(kTownStops[0])));
    // Asks for the B to x shape alone; the second leg has to begin with exactly these points.
    const std::vector<Position> bx =
        service_->CalculatePath(kTownStops[3], kTownStops[1], std::nullopt);
    EXPECT_TRUE(std::equal(bx.begin(), bx.end(), paths[1]->Coordinates->begin()));
    // If that shape had five points, they would fill places 0 to 4, and place 5 would hold x again
    // as the start of the shape to C.
    EXPECT_EQ((*paths[1]->Coordinates)[bx.size()], bx.back());
}

TEST_F(RouteEditorServiceTest, CalculateRouteEdgeCases) {
    Load();
    // Without end stops: one path, keyed by the node with the highest index.
    auto paths = service_->CalculateRoute(MakeRoute(
        "1", {MakeNode("late", 9, kTownStops[1], 1), MakeNode("early", 2, kTownStops[0], 1)}));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->Key, "late");

    // A single node: a path with no coordinates; a last node without id: the empty key.
    auto single = MakeNode("s", 0, kTownStops[0], 1);
    single->Id.reset();
    paths = service_->CalculateRoute(MakeRoute("1", {single}));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->Key, "");
    EXPECT_TRUE(paths[0]->Coordinates->empty());

    // One node out of reach drops every path; so does a pair without a route.
    for (const Position& odd : {kFarFromRoads, kOnAnIsland}) {
        EXPECT_TRUE(service_
                        ->CalculateRoute(MakeRoute(
                            "1", {MakeNode("A", 0, kTownStops[0], 2),
                                  MakeNode("B", 1, kTownStops[1]), MakeNode("C", 2, odd)}))
                        .empty());
    }
    EXPECT_TRUE(service_->CalculateRoute(MakeRoute("1", {})).empty());
    // An empty node list gives no paths, but a null one is an error and throws.
    auto nodeless = MakeRoute("1", {});
    nodeless->Nodes = nullptr;
    EXPECT_ANY_THROW(service_->CalculateRoute(nodeless));
}

TEST_F(RouteEditorServiceTest, SaveRouteRefusalsChangeNothing) {
    Load();
    fs::create_directories(routesFolder_);
    struct Case {
        std::optional<std::string> name;
        std::vector<std::shared_ptr<contract::Node>> nodes;
    };
    // Returns the shared node list itself, which outlives the temporary route it came from; each
    // case then copies the list.
    const auto stops = [] { return TwoLegRoute("x")->Nodes; };
    // The first six cases have nodes that can be routed, so the name alone causes the refusal; `7`
    // followed by a line break must fail although `7` is accepted elsewhere. The last three have a
    // good name and fail on their nodes.
    for (const Case& c : {
             Case{std::nullopt, *stops()}, Case{"", *stops()}, Case{"12345", *stops()},
             Case{"A1234B", *stops()}, Case{"1-2", *stops()}, Case{"7\n", *stops()},
             Case{"7", {MakeNode("A", 0, kTownStops[0], 2)}},  // a one-node leg
             Case{"7",
                  {MakeNode("A", 0, kTownStops[0], 2),
                   MakeNode("B", 1, kFarFromRoads, 1)}},  // out of reach
             Case{"7",
                  {MakeNode("A", 0, kTownStops[0], 2),
                   MakeNode("B", 1, kOnAnIsland, 1)}},  // no route
         }) {
        const auto route = MakeRoute(c.name, c.nodes);
        // These copies keep the old lists alive, so the comparisons after the save show that the
        // route still holds the same list objects and not new ones with equal content.
        const auto paths = route->Paths;
        const auto roads = route->Roads;
        EXPECT_FALSE(service_->SaveRoute(route)) << c.name.value_or("<null>");
        EXPECT_EQ(route->Paths, paths);
        EXPECT_EQ(route->Roads, roads);
        EXPECT_TRUE(fs::is_empty(routesFolder_)) << c.name.value_or("<null>");
    }
}

TEST_F(RouteEditorServiceTest, AFailedPairReportsBothResolvesBeforeTheSaveGivesUp) {
    Load();
    fs::create_directories(routesFolder_);
    struct Case {
        const char* name;
        Position first, second;
        std::vector<std::string> outcomes;  // after the two node lines
    };
    // `True` stands for a failed step. The second resolve is reported even when the first has
    // failed, but the route line appears only when both succeeded, so three outcomes are expected
    // in the last case alone.
    for (const Case& c :
         {Case{"first out of reach", kFarFromRoads, kTownStops[0], {"True", "False"}},
          Case{"second out of reach", kTownStops[0], kFarFromRoads, {"False", "True"}},
          Case{"both out of reach", kFarFromRoads, kFarFromRoads, {"True", "True"}},
          Case{"no route between", kTownStops[0], kOnAnIsland, {"False", "False", "True"}}}) {
        // All cases share one stream, so it is emptied before each save.
        console_.str("");
        EXPECT_FALSE(service_->SaveRoute(
            MakeRoute("7", {MakeNode("A", 0, c.first, 1), MakeNode("B", 1, c.second, 1)})))
            << c.name;
        std::istringstream lines(console_.str());
        std::vector<std::string> written;
        for (std::string line; std::getline(lines, line);) written.push_back(line);
        // Neither stop ends a leg, so there is one leg of two nodes and two node lines. The
        // comparison below starts after them and needs at least that many lines.
        ASSERT_GE(written.size(), 2u) << c.name;
        EXPECT_EQ(std::vector<std::string>(written.begin() + 2, written.end()), c.outcomes)
            << c.name;
        EXPECT_TRUE(service_
                        ->CalculateRoute(MakeRoute(
                            "7", {MakeNode("A", 0, c.first, 1), MakeNode("B", 1, c.second, 1)}))
                        .empty())
            << c.name;
    }
}

TEST_F(RouteEditorServiceTest, SaveRouteWritesOneLegNetworkPerLeg) {
    Load();
    fs::create_directories(routesFolder_);
    // A letter outside ASCII is allowed in a name and must reach the file name unchanged.
    const auto route = TwoLegRoute("Я7");
    ASSERT_TRUE(service_->SaveRoute(route));

    // Calculated only after the save, to show that saving stored the same paths a plain
    // calculation gives. It must write nothing to the console, since the lines compared at the end
    // include anything it adds.
    const auto expectedPaths = service_->CalculateRoute(route);
    ASSERT_EQ(route->Paths->size(), 2u);
    ASSERT_EQ(route->Roads->size(), 2u);
    EXPECT_EQ(contract::ToJson(route->Paths), contract::ToJson(expectedPaths));
    // Saving replaces the route's Paths and Roads, so the text made from the route now must equal
    // the file.
    EXPECT_EQ(test_support::ReadFileText(routesFolder_ / "Я7.vorlumroute"), RouteFileText(*route));

    for (std::size_t leg = 0; leg < 2; ++leg) {
        const contract::Path& path = *(*route->Paths)[leg];
        const contract::Road& road = *(*route->Roads)[leg];
        EXPECT_EQ(road.Key, path.Key);
        const routing::RouterDb db = routing::RouterDb::Deserialize(*road.Data);
        const std::vector<std::optional<Position>>& points = *path.Coordinates;
        // A leg network has the path's ends as vertices 0 and 1, joined by one edge whose shape
        // holds the points between them, without the ends.
        EXPECT_EQ(db.Network().GetVertex(0), Narrow(points.front().value()));
        EXPECT_EQ(db.Network().GetVertex(1), Narrow(points.back().value()));
        const auto edges = db.Network().EdgesOf(0);
        ASSERT_EQ(edges.size(), 1u);
        std::vector<routing::Coordinate> middle;
        // Of five points this takes places 1, 2 and 3. Writing `i + 1 < size` avoids subtracting
        // from an unsigned size.
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            middle.push_back(Narrow(points[i].value()));
        EXPECT_EQ(std::vector<routing::Coordinate>(edges[0].shape.begin(), edges[0].shape.end()),
                  middle);
    }

    // The diagnostics: every node of every leg, then the outcome of each resolve and route.
    std::istringstream lines(console_.str());
    // A line gives the leg's number, the node's index and its position. Leg 0 has A and B, leg 1
    // has B, C and A, so both end stops are listed twice.
    std::vector<std::string> expected = {
        "[0] 0 72.1506577 1.32719553", "[0] 1 72.1275253 1.37843633", "[1] 1 72.1275253 1.37843633",
        "[1] 2 72.1285477 1.4647522", "[1] 0 72.1506577 1.32719553"};
    expected.insert(expected.end(), 9, "False");  // three pairs: resolve, resolve, route
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);) written.push_back(line);
    EXPECT_EQ(written, expected);
}

TEST_F(RouteEditorServiceTest, AFailedWriteIsReportedAndPassedOn) {
    // Saving does not create the routes folder, so its absence is what makes the write fail. The
    // calculation itself succeeds, and the error must reach the caller after the console has named
    // the file.
    Load();  // no routes folder
    const auto route = TwoLegRoute("7");
    EXPECT_ANY_THROW(service_->SaveRoute(route));
    EXPECT_NE(console_.str().find("7.vorlumroute"), std::string::npos) << console_.str();
    EXPECT_EQ(route->Paths->size(), 2u);  // the new lists were already in place
    EXPECT_FALSE(fs::exists(routesFolder_));
}

TEST_F(RouteEditorServiceTest, TheRoutesFolderIsListedAndOpened) {
    EXPECT_TRUE(service_->GetRoutes().empty());
    // The files can be empty because the list is made from file names without reading a route.
    test_support::WriteFileText(routesFolder_ / "10.vorlumroute", "");
    test_support::WriteFileText(routesFolder_ / "2.vorlumroute", "");
    // The names are ordered as numbers; compared as text, `10` would come before `2`.
    EXPECT_EQ(service_->GetRoutes(), (std::vector<std::string>{"2", "10"}));

    service_->OpenRouteFolder();
    EXPECT_EQ(shell_->targets, std::vector<std::string>{fs::absolute(routesFolder_).string()});
    // A shell that reports failure must lead to an exception, so the caller learns that no folder
    // was opened.
    shell_->answer = false;
    EXPECT_ANY_THROW(service_->OpenRouteFolder());
}

}  // namespace
}  // namespace engine
