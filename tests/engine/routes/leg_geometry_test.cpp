/*
 * Checks the geometry that measures, projects onto and cuts a leg, from plain distances up to
 * whole leg networks. The early tests use lines with corners at whole degrees, so the expected
 * values can be worked out by hand. The network tests build a leg from four points on the equator
 * and ask for positions on or near it. Failures are expected as a false Found or an empty
 * optional, not as exceptions.
 */
#include "engine/routes/leg_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "routing/network/leg_network.h"

namespace engine {
namespace {

// A leg running east along the equator: 0, 0.001, 0.002 and 0.003 degrees of longitude
// (about 111 m apart).
routing::RouterDb EastwardLeg() {
    std::vector<Coordinate> path{{0, 0}, {0, 0.001f}, {0, 0.002f}, {0, 0.003f}};
    return routing::BuildLegNetwork(path);
}

TEST(Haversine, KnownDistances) {
    // One degree along the equator is 111194.93 m, the figure the other distances here are built
    // from.
    EXPECT_NEAR(Haversine(0, 0, 0, 1), 111194.93f, 0.01f);
    EXPECT_EQ(Haversine(72.1f, 1.4f, 72.1f, 1.4f), 0.0f);
    std::vector<Coordinate> line{{0, 0}, {0, 1}, {0, 2}};
    EXPECT_NEAR(GetTotalDistance(line), 2 * 111194.93f, 0.05f);
    // A single point has no segment to add up, so the total is exactly zero.
    EXPECT_EQ(GetTotalDistance(std::span<const Coordinate>(line.data(), 1)), 0.0f);
}

TEST(NearestPointOnSegment, ClampsToTheSegment) {
    Coordinate a{0, 0}, b{0, 1};
    Coordinate beyond = FindNearestPointOnSegment(a, b, {0.5f, 2});
    EXPECT_EQ(beyond, (Coordinate{0, 1}));
    Coordinate inside = FindNearestPointOnSegment(a, b, {0.5f, 0.25f});
    EXPECT_EQ(inside, (Coordinate{0, 0.25f}));
    EXPECT_EQ(FindNearestPointOnSegment(a, a, {3, 3}), a);  // a zero-length segment
}

TEST(ProjectOntoShape, NearestSegmentAndPosition) {
    std::vector<Coordinate> line{{0, 0}, {0, 1}, {1, 1}};
    // The point lies 0.2 degrees east of the second segment and level with its middle, hence index
    // 1 and position 0.5.
    ShapeProjection p = ProjectOntoShape(line, {0.5f, 1.2f});
    ASSERT_TRUE(p.Found);
    EXPECT_EQ(p.SegmentIndex, 1);
    EXPECT_FLOAT_EQ(p.Position, 0.5f);
    EXPECT_FALSE(ProjectOntoShape(std::span<const Coordinate>(line.data(), 1), {0, 0}).Found);

    // A path that doubles back over itself: of equal distances the earlier segment wins.
    std::vector<Coordinate> back{{0, 0}, {0, 1}, {0, 0}, {0, 2}};
    // All three segments pass through (0, 0.5), 0.1 degrees from the point, so only the tie rule
    // decides.
    ShapeProjection first = ProjectOntoShape(back, {0.1f, 0.5f});
    ASSERT_TRUE(first.Found);
    EXPECT_EQ(first.SegmentIndex, 0);
}

TEST(FindPointOnNetwork, WithinTheLimitOnly) {
    routing::RouterDb leg = EastwardLeg();
    // 31 m north of the leg: latitude offset 31 / 111194.93 degrees.
    float north31 = 31.0f / 111194.93f;
    // The same point 31 m away is found with a limit of 50 and refused with 30.
    PointOnNetwork near = FindPointOnNetwork(leg, north31, 0.0015f, 50);
    ASSERT_TRUE(near.Found);
    EXPECT_NEAR(near.Point.latitude, 0, 1e-9);
    EXPECT_NEAR(near.Point.longitude, 0.0015f, 1e-7);
    EXPECT_FALSE(FindPointOnNetwork(leg, north31, 0.0015f, 30).Found);
    EXPECT_FALSE(FindPointOnNetwork(routing::RouterDb(), 0, 0, 30).Found);  // no vertex 0
}

TEST(GetShapeOnNetwork, CutsTheLegBetweenTwoPointsInDrivingOrder) {
    routing::RouterDb leg = EastwardLeg();
    // The start lies on the first segment and the end on the third, so the two inner vertices stay
    // between the cut ends.
    std::optional<std::vector<Coordinate>> across =
        GetShapeOnNetwork(leg, {0, 0.0005f}, {0, 0.0025f});
    ASSERT_TRUE(across);
    EXPECT_EQ(*across,
              (std::vector<Coordinate>{{0, 0.0005f}, {0, 0.001f}, {0, 0.002f}, {0, 0.0025f}}));

    std::optional<std::vector<Coordinate>> within =
        GetShapeOnNetwork(leg, {0, 0.0012f}, {0, 0.0018f});
    ASSERT_TRUE(within);
    // Both points lie on the second segment, so no vertex falls between them.
    EXPECT_EQ(within->size(), 2u);
    EXPECT_FALSE(GetShapeOnNetwork(leg, {0, 0.0018f}, {0, 0.0012f}));  // behind on the same segment
    EXPECT_FALSE(GetShapeOnNetwork(leg, {0, 0.0025f}, {0, 0.0005f}));  // behind on an earlier one
    EXPECT_FALSE(GetShapeOnNetwork(routing::RouterDb(), {0, 0}, {0, 1}));
}

}  // namespace
}  // namespace engine
