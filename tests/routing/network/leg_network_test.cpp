/*
 * Checks the small road network built from the points of one leg: its ends become vertices 0 and
 * 1, and the points between them become the shape of a single edge. The bytes are compared with
 * stored files, and a network is also read back from its bytes.
 */
#include "routing/network/leg_network.h"

#include <gtest/gtest.h>

#include "routing/storage/errors.h"
#include "tests/routing/roaddb_fixtures.h"

namespace routing {
namespace {

TEST(LegNetwork, BuildsTheFixtureLegsByteForByte) {
    const auto legs = testing::ReadJsonLines(testing::RoadDbPath("legs/legs.jsonl"));
    ASSERT_EQ(legs.size(), 10u);
    for (const auto& leg : legs) {
        SCOPED_TRACE(leg["name"].get<std::string>());
        std::vector<Coordinate> path;
        for (const auto& point : leg["path"]) path.push_back(testing::C(point));
        const auto guid = Guid::Parse(leg["guid"].get<std::string>());
        ASSERT_TRUE(guid.has_value());
        // The guid is part of the stored bytes, so it is taken from the fixture; a different one
        // would break the comparison.
        const RouterDb db = BuildLegNetwork(path, *guid);
        EXPECT_TRUE(db.Serialize() ==
                    testing::ReadBytes(testing::RoadDbPath(leg["file"].get<std::string>())));
        EXPECT_EQ(db.GetGuid().ToString(), leg["guid"].get<std::string>());
    }
}

TEST(LegNetwork, ReadsBackAsTheLegPolyline) {
    const std::vector<Coordinate> path = {{72.13f, 1.33f}, {72.131f, 1.331f}, {72.132f, 1.333f}};
    const RouterDb db = RouterDb::Deserialize(BuildLegNetwork(path).Serialize());
    EXPECT_EQ(db.Network().GetVertex(0), path[0]);
    EXPECT_EQ(db.Network().GetVertex(1), path[2]);
    const auto edges = db.Network().EdgesOf(0);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].to, 1u);
    // Three points leave one for the shape, since the first and the last are vertices.
    ASSERT_EQ(edges[0].shape.size(), 1u);
    EXPECT_EQ(edges[0].shape[0], path[1]);
    EXPECT_EQ(db.EdgeProfiles().Get(edges[0].data.profile),
              (AttributeCollection{{"highway", "primary"}, {"oneway", "yes"}}));
    EXPECT_NO_THROW(db.GetSupportedProfile("car"));
}

// A single point gives no second vertex, so there is no edge to build.
TEST(LegNetwork, NeedsTwoPoints) {
    const std::vector<Coordinate> one = {{72.13f, 1.33f}};
    EXPECT_THROW(BuildLegNetwork(one), RoutingError);
}

}  // namespace
}  // namespace routing
