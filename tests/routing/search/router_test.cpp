/*
 * Checks Router against recorded answers of a reference library, then against small networks with
 * known numbers. Load reads a database and pairs it with a Router and the car profile;
 * CheckResolve and CheckRoute compare one table line each, and the fixture tests feed them the
 * tables of the road databases and legs. Positions and totals may differ by one float step, while
 * edge ids and offsets must match exactly. The remaining tests cover one-way legs, foreign
 * profiles, legs the reference gave up on, and routing from several threads at once.
 */
#include "routing/search/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <thread>
#include <tuple>

#include "routing/network/geo.h"
#include "routing/storage/errors.h"
#include "tests/routing/roaddb_fixtures.h"
#include "tests/support/either_locale.h"

namespace routing {
namespace {

using testing::C;
using testing::F;
using testing::ReadBytes;
using testing::ReadJsonLines;
using testing::RoadDbPath;

// Equal, or one unit in the last place apart where float arithmetic may round differently.
bool NearlyEqual(float a, float b) {
    // nextafter moves a by one representable float towards b, so the order of the arguments does
    // not matter. The tolerance thus follows the size of the numbers, and NaN matches nothing.
    return a == b || std::nextafter(a, b) == b;
}
bool NearlyEqual(Coordinate a, Coordinate b) {
    return NearlyEqual(a.latitude, b.latitude) && NearlyEqual(a.longitude, b.longitude);
}

// The router and the tests look at the same database: the router is built from this shared
// pointer, and checks read edges and vertices through db.
struct Network {
    std::shared_ptr<const RouterDb> db;
    std::unique_ptr<Router> router;
    Profile car;
};

// Throws if the file does not parse or does not support the car.
Network Load(const std::string& file) {
    auto db = std::make_shared<const RouterDb>(RouterDb::Deserialize(ReadBytes(RoadDbPath(file))));
    Profile car = db->GetSupportedProfile("car");
    return {db, std::make_unique<Router>(db), car};
}

// The float as "%.7G" writes it in the C locale, whatever the process's locale is.
std::string SevenDigits(float value) {
    // Seven digits with sign, point and exponent fit easily in 32 characters. to_chars ignores the
    // locale but writes a small e in exponents, hence the upper-casing below.
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                    std::chars_format::general, 7)
                          .ptr;
    std::string digits(text, static_cast<std::size_t>(end - text));
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

std::string NotResolvedText(float lat, float lon) {
    return "Could not resolve point at [" + SevenDigits(lat) + ", " + SevenDigits(lon) +
           "]. Probably too far from closest road or outside of the loaded network.";
}

// Checks one resolve line; answers whether the edge and offset matched too.
bool CheckResolve(const Network& net, const nlohmann::json& line) {
    // The query is narrowed to float first, because the router takes floats and its error text
    // prints those rounded values.
    const float lat = F(line["lat"]);
    const float lon = F(line["lon"]);
    const auto result = net.router->TryResolve(net.car, lat, lon, F(line["search_m"]));
    // The error text is read just for failed lines, thanks to the short circuit. A match at
    // position 0 means that it starts with these words.
    const bool notSorted =
        !line["ok"].get<bool>() &&
        line["error_message"].get<std::string>().rfind("Graph not sorted", 0) == 0;
    if (notSorted) {
        // The reference gave up; we answer the nearest usable point in reach, or the usual error.
        if (result.IsError()) {
            EXPECT_EQ(result.ErrorMessage(), NotResolvedText(lat, lon));
        } else {
            const Coordinate snapped = net.router->LocationOnNetwork(result.Value());
            EXPECT_LE(geo::DistanceEstimateInMeter(snapped, {lat, lon}), F(line["search_m"]));
        }
        // There is no reference answer to compare edge and offset with, so the line counts as
        // matching; a wrong distance has been reported by the expectation above.
        return true;
    }
    if (!line["ok"].get<bool>()) {
        EXPECT_TRUE(result.IsError());
        if (result.IsError()) {
            EXPECT_EQ(result.ErrorMessage(), line["error_message"].get<std::string>());
            // The same failure has two forms: a message in the result, and an exception for
            // callers who take the value without asking first.
            EXPECT_THROW(result.Value(), ResolveFailedError);
        }
        return true;
    }
    EXPECT_FALSE(result.IsError()) << result.ErrorMessage().value_or("");
    // ASSERT macros return without a value and cannot be used in a function that returns bool.
    // This return stops the check before Value() would throw.
    if (result.IsError()) return false;
    const RouterPoint point = result.Value();
    EXPECT_EQ(point.latitude, lat);
    EXPECT_EQ(point.longitude, lon);
    const Coordinate snapped = net.router->LocationOnNetwork(point);
    if (snapped == Coordinate{lat, lon} && !NearlyEqual(snapped, C(line["on_network"]))) {
        // A query exactly at an edge's end (a few cases): the distance along the edge comes out a
        // little over its length, and the reference's 16-bit offset wraps past 65535 to a small
        // value, which lands near the edge's start, the edge's length away. We keep the end.
        const EdgeView edge = net.db->Network().GetEdge(point.edgeId);
        // The snapped point must be the end vertex of the edge. As an example of the wrap, an
        // offset of 65540 kept in 16 bits becomes 65540 - 65536 = 4.
        EXPECT_TRUE(net.db->Network().GetVertex(edge.to) == snapped);
        EXPECT_EQ(point.offset, RouterPoint::kMaxOffset);
        EXPECT_EQ(point.edgeId, line["edge_id"].get<std::uint32_t>());
        EXPECT_LT(line["offset"].get<std::uint16_t>(), 1000)
            << "the reference's offset did not wrap";
        return true;
    }
    EXPECT_TRUE(NearlyEqual(snapped, C(line["on_network"])))
        << snapped.latitude << "," << snapped.longitude << " edge " << point.edgeId << " offset "
        << point.offset << " expected edge " << line["edge_id"] << " offset " << line["offset"];
    // Stricter than the position check: at a junction several edges share one location, so the
    // position can agree while a different edge was chosen.
    return point.edgeId == line["edge_id"].get<std::uint32_t>() &&
           point.offset == line["offset"].get<std::uint16_t>();
}

void CheckRoute(const Network& net, const nlohmann::json& line) {
    // The table holds edge and offset apart from the coordinates, which are filled in from "from"
    // and "to" below.
    const auto point = [](const nlohmann::json& p) {
        RouterPoint rp;
        rp.edgeId = p["edge_id"].get<std::uint32_t>();
        rp.offset = p["offset"].get<std::uint16_t>();
        return rp;
    };
    RouterPoint source = point(line["from_point"]);
    RouterPoint target = point(line["to_point"]);
    source.latitude = F(line["from"][0]), source.longitude = F(line["from"][1]);
    target.latitude = F(line["to"][0]), target.longitude = F(line["to"][1]);
    const auto result = net.router->TryCalculate(net.car, source, target);
    if (!line["ok"].get<bool>()) {
        // A failed ASSERT leaves this function but not the calling test, which goes on with the
        // next line of the table.
        ASSERT_TRUE(result.IsError());
        // A route that was not found carries no message in the result; its text exists in the
        // exception alone, so Value() has to be called to compare it.
        EXPECT_FALSE(result.ErrorMessage().has_value());
        try {
            result.Value();
            ADD_FAILURE();
        } catch (const RouteNotFoundError& error) {
            EXPECT_EQ(std::string(error.what()), line["exception_message"].get<std::string>());
        }
        return;
    }
    ASSERT_FALSE(result.IsError()) << result.ErrorMessage().value_or("no route");
    const Route& route = result.Value();
    EXPECT_EQ(route.profile, "car");
    EXPECT_TRUE(NearlyEqual(route.totalDistance, F(line["total_distance"]))) << route.totalDistance;
    EXPECT_TRUE(NearlyEqual(route.totalTime, F(line["total_time"]))) << route.totalTime;
    const auto& shape = line["shape"];
    // Has to stop on a mismatch, since the loop below indexes both shapes by the same counter.
    ASSERT_EQ(route.shape.size(), shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        EXPECT_TRUE(NearlyEqual(route.shape[i], C(shape[i]))) << "shape point " << i;
    }
}

// The query tables of a kind ("resolve" or "route") with their databases. The contracted roads
// database answers like the plain one: routes always use the plain network.
std::vector<std::pair<std::string, std::string>> QueryTables(const std::string& kind) {
    std::vector<std::pair<std::string, std::string>> tables = {
        {"roads.routerdb", "roads." + kind + ".jsonl"},
        {"roads-contracted.routerdb", "roads." + kind + ".jsonl"}};
    for (const auto& leg : testing::LegNames()) {
        tables.emplace_back("legs/" + leg + ".routerdb", "legs/" + leg + "." + kind + ".jsonl");
    }
    return tables;
}

// The fixture tables, their error texts and their totals under either locale.
class RouterFixtureTables : public test_support::EitherLocale {};
// The error texts contain coordinates, so a decimal comma from the locale would show up as a
// mismatch.
INSTANTIATE_TEST_SUITE_P(Locales, RouterFixtureTables, ::testing::Bool(), test_support::LocaleName);

TEST_P(RouterFixtureTables, ResolveAnswersTheFixtureTables) {
    for (const auto& [db, queries] : QueryTables("resolve")) {
        SCOPED_TRACE(db);
        const Network net = Load(db);
        std::size_t same = 0, count = 0;
        for (const auto& line : ReadJsonLines(RoadDbPath(queries))) {
            SCOPED_TRACE(line["id"].get<std::string>());
            // Mismatches in edge or offset are counted over the whole table rather than reported
            // line by line; position errors are reported at once with the line's id.
            same += CheckResolve(net, line) ? 1 : 0;
            ++count;
        }
        // Edge and offset agree wherever the reference's enumeration order is repeated.
        EXPECT_EQ(same, count);
    }
}

TEST_P(RouterFixtureTables, RouteAnswersTheFixtureTables) {
    for (const auto& [db, queries] : QueryTables("route")) {
        SCOPED_TRACE(db);
        const Network net = Load(db);
        for (const auto& line : ReadJsonLines(RoadDbPath(queries))) {
            SCOPED_TRACE(line["id"].get<std::string>());
            CheckRoute(net, line);
        }
    }
}

TEST(Router, ResolvesAndRoutesOnTheSmallGoldenDatabase) {
    // One edge of 365.6 m from (50, 4) to (50.003, 4.002) with two shape points between.
    const Network net = Load("golden/golden-v2-car.routerdb");
    struct Case {
        float lat, lon;
        // Position along the edge as a fraction of 65535: 26725 is 0.4078 of the length, about 149
        // m from the start.
        std::uint16_t offset;
        Coordinate snapped;
    };
    // Includes both nearest-point fallbacks (at B, and before A).
    const Case cases[] = {
        {50.0012f, 4.0008f, 26725, {50.0011444f, 4.00107241f}},
        {50.0029f, 4.0021f, 64015, {50.0029259f, 4.00196362f}},
        {50.0f, 4.0f, 0, {50.0f, 4.0f}},
        {50.003f, 4.002f, 65535, {50.003f, 4.002f}},
        {49.99995f, 3.99995f, 0, {50.0f, 4.0f}},
        {50.0015f, 4.0013f, 34390, {50.00151f, 4.001256f}},
        {50.0016f, 4.0012f, 35905, {50.0015831f, 4.001292f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const RouterPoint point = net.router->Resolve(net.car, c.lat, c.lon);
        EXPECT_EQ(point.edgeId, 0u);
        EXPECT_EQ(point.offset, c.offset);
        EXPECT_TRUE(NearlyEqual(net.router->LocationOnNetwork(point), c.snapped));
    }
    // A full degree north of the edge, far outside the default search distance. The text also
    // shows that whole numbers print without decimals.
    const auto far = net.router->TryResolve(net.car, 51.0f, 4.0f);
    ASSERT_TRUE(far.IsError());
    EXPECT_EQ(far.ErrorMessage(),
              "Could not resolve point at [51, 4]. Probably too far from closest road or "
              "outside of the loaded network.");

    // Fields are latitude, longitude, edge id and offset. Offsets 0 and 65535 are the two ends, so
    // the route has to return the edge's complete geometry.
    const RouterPoint a{50.0f, 4.0f, 0, 0};
    const RouterPoint b{50.003f, 4.002f, 0, 65535};
    const Route whole = net.router->Calculate(net.car, a, b);
    EXPECT_EQ(whole.shape, (std::vector<Coordinate>{
                               {50, 4}, {50.001f, 4.001f}, {50.002f, 4.0015f}, {50.003f, 4.002f}}));
    EXPECT_FLOAT_EQ(whole.totalDistance, 365.6f);
    // 0.096 seconds per metre, which is 37.5 km/h: 365.6 * 0.096 = 35.0976.
    EXPECT_FLOAT_EQ(whole.totalTime, 35.0976f);

    // Both points lie inside the same edge, so the route is a piece of it and visits no vertex. Of
    // the two shape points just the second lies between them. The length is (64015 - 26725) /
    // 65535 * 365.6 = 208.03 m.
    const RouterPoint p{50.0012f, 4.0008f, 0, 26725};
    const RouterPoint q{50.0029f, 4.0021f, 0, 64015};
    const std::vector<Coordinate> inside = {
        {50.0011444f, 4.00107241f}, {50.002f, 4.0015f}, {50.0029259f, 4.00196362f}};
    // The road is open both ways: swapping the ends must reverse the shape and leave distance and
    // time unchanged.
    for (const bool reversed : {false, true}) {
        const Route route =
            reversed ? net.router->Calculate(net.car, q, p) : net.router->Calculate(net.car, p, q);
        std::vector<Coordinate> expected = inside;
        if (reversed) std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(route.shape.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(NearlyEqual(route.shape[i], expected[i]));
        EXPECT_FLOAT_EQ(route.totalDistance, 208.0297f);
        EXPECT_FLOAT_EQ(route.totalTime, 19.97085f);
    }
    // Start and end coincide, which is a valid route of one point and no length, not an error.
    const Route still = net.router->Calculate(net.car, p, p);
    EXPECT_EQ(still.shape.size(), 1u);
    EXPECT_EQ(still.totalDistance, 0.0f);
}

TEST(Router, ShortSegmentsProjectLikeTheReference) {
    // Not const here, because the network is built in place before the router is created from it.
    auto db = std::make_shared<RouterDb>();
    // Without a supported vehicle the lookup of "car" further down would throw.
    db->AddSupportedVehicle(Vehicle::Car());
    db->Network().AddVertex(0, 50.0f, 4.0f);
    db->Network().AddVertex(1, 50.0006f, 4.0004f);
    EdgeData data;
    data.distance = 80;
    data.profile = static_cast<std::uint16_t>(db->EdgeProfiles().Add({{"highway", "residential"}}));
    // The edge goes north-east, due north along longitude 4.0002, then north-east again, in
    // segments of roughly 20 to 30 m.
    const std::vector<Coordinate> shape = {{50.0002f, 4.0002f}, {50.0004f, 4.0002f}};
    db->Network().AddEdge(0, 1, data, shape);
    const Router router(db);
    const Profile car = db->GetSupportedProfile("car");
    // Queries beside each of the three segments. The second and third lie at equal distances east
    // and west of the middle one, so they project onto the same point and share the offset 32944,
    // about half of 65535.
    const std::tuple<float, float, std::uint16_t> cases[] = {{50.0001f, 4.00012f, 12673},
                                                             {50.0003f, 4.00025f, 32944},
                                                             {50.0003f, 4.00015f, 32944},
                                                             {50.0005f, 4.0003f, 54071},
                                                             {50.00045f, 4.00035f, 51788}};
    for (const auto& [lat, lon, offset] : cases) {
        EXPECT_EQ(router.Resolve(car, lat, lon).offset, offset);
    }
}

TEST(Router, OnewaysAndUnsupportedProfilesFail) {
    const Network leg = Load("legs/leg-3pt.routerdb");
    const RouterPoint start = leg.router->Resolve(leg.car, 72.1241913f, 1.42318439f);
    const RouterPoint end = leg.router->Resolve(leg.car, 72.1268921f, 1.43198323f);
    EXPECT_FALSE(leg.router->TryCalculate(leg.car, start, end).IsError());
    // The same two points in reverse order. Both resolved, so the failure belongs to the search
    // for a route and comes without a message.
    const auto against = leg.router->TryCalculate(leg.car, end, start);
    ASSERT_TRUE(against.IsError());
    EXPECT_FALSE(against.ErrorMessage().has_value());
    EXPECT_THROW(against.Value(), RouteNotFoundError);

    // A valid vehicle that this database does not list. Support is checked by the router before it
    // searches, and the wording differs between resolving and routing.
    const auto bus = Vehicle::Load(
        "name = 'bus' profiles = {{name = '', function_name = 'f', metric = 'time'}} function f() "
        "end");
    const Profile other = bus->Profiles().at(0);
    EXPECT_EQ(leg.router->TryResolve(other, 72.1241913f, 1.42318439f).ErrorMessage(),
              "Not all routing profiles are supported.");
    EXPECT_EQ(leg.router->TryCalculate(other, start, end).ErrorMessage(),
              "Routing profile is not supported.");
    // Asking the database by name throws, unlike the Try functions, which put the failure into
    // their result.
    EXPECT_THROW(leg.db->GetSupportedProfile("bus"), RoutingError);

    // By coordinates: each end is resolved first.
    EXPECT_FALSE(
        leg.router->TryCalculate(leg.car, 72.1241913f, 1.42318439f, 72.1268921f, 1.43198323f)
            .IsError());
    // The first point is almost a degree north of the leg and cannot be resolved; that failure
    // becomes the result of the whole call.
    EXPECT_TRUE(
        leg.router->TryCalculate(leg.car, 73.0f, 1.42318439f, 72.1268921f, 1.43198323f).IsError());
}

TEST(Router, LegsNotInCurveOrderResolveLikeAnyOther) {
    // The reference's vertex search needs curve-ordered vertices and gives up on some legs; here
    // the middle of every segment within reach of the leg's ends snaps back onto the leg.
    for (const auto& leg : ReadJsonLines(RoadDbPath("legs/legs.jsonl"))) {
        SCOPED_TRACE(leg["name"].get<std::string>());
        const Network net = Load(leg["file"].get<std::string>());
        const auto& path = leg["path"];
        const Coordinate first = C(path.front());
        const Coordinate last = C(path.back());
        // Starts at 1 because each step looks at a point and its predecessor; a path with a single
        // point is passed over.
        for (std::size_t i = 1; i < path.size(); ++i) {
            const Coordinate a = C(path[i - 1]);
            const Coordinate b = C(path[i]);
            const Coordinate middle{(a.latitude + b.latitude) / 2, (a.longitude + b.longitude) / 2};
            // Segments under one metre are left out, being about as short as the steps of the
            // coordinates. Those whose middle is more than 2000 m from both ends are out of reach
            // and skipped too.
            if (geo::DistanceEstimateInMeter(a, b) < 1 ||
                std::min(geo::DistanceEstimateInMeter(middle, first),
                         geo::DistanceEstimateInMeter(middle, last)) > 2000) {
                continue;
            }
            const auto result = net.router->TryResolve(net.car, middle.latitude, middle.longitude);
            ASSERT_FALSE(result.IsError()) << result.ErrorMessage().value_or("");
            EXPECT_LT(
                geo::DistanceEstimateInMeter(net.router->LocationOnNetwork(result.Value()), middle),
                2.0f);  // float degrees at 72 N: about 0.85 m a step
        }
    }
}

TEST(Router, RoutesFromSeveralThreadsMatchOneThread) {
    // Searches reuse the buffers of earlier ones; threads routing at once must not share them.
    const Network net = Load("roads.routerdb");
    std::vector<std::pair<RouterPoint, RouterPoint>> pairs;
    for (const auto& line : ReadJsonLines(RoadDbPath("roads.route.jsonl"))) {
        // Forty pairs are enough to keep the threads busy at the same time while the test stays
        // quick.
        if (pairs.size() == 40) break;
        const auto point = [](const nlohmann::json& p) {
            // Latitude and longitude stay zero; edge and offset say where the point lies. The
            // single-threaded run uses the same points, so the shapes remain comparable.
            return RouterPoint{0, 0, p["edge_id"].get<std::uint32_t>(),
                               p["offset"].get<std::uint16_t>()};
        };
        pairs.emplace_back(point(line["from_point"]), point(line["to_point"]));
    }
    const auto shapes = [&](std::size_t first) {
        std::vector<std::vector<Coordinate>> all(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Begins at first and wraps round, so threads work on different pairs at the same
            // moment: with first 30 and i 15, k is 45 % 40 = 5. Storing under k keeps the results
            // in the order of pairs wherever a run began.
            const std::size_t k = (first + i) % pairs.size();
            const auto route = net.router->TryCalculate(net.car, pairs[k].first, pairs[k].second);
            // A pair without a route leaves an empty shape, which has to be empty in each run.
            if (!route.IsError()) all[k] = route.Value().shape;
        }
        return all;
    };
    const auto expected = shapes(0);
    // Sized before the threads start, so each one writes to its own element and the outer vector
    // never moves.
    std::vector<std::vector<std::vector<Coordinate>>> results(4);
    std::vector<std::thread> threads;
    // t is captured by value, because the loop variable changes while the threads run. The runs
    // start at pairs 0, 10, 20 and 30.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = shapes(t * 10); });
    // The results may be read only after the joins, and the threads use locals of this test by
    // reference, so they must end before it does.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace routing
