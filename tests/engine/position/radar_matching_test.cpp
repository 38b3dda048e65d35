/*
 * Checks the matching of a radar image to the map, from the small helpers (disc mask, ratio test,
 * centre of the transformed image) up to RadarMatcher::ParseMat. The ParseMat tests fill a
 * FeatureStore with map, legs and spare matcher, render the radar at a known map pixel and compare
 * the point found with that pixel minus 1500 on both axes. The matcher keeps tracking mode and a
 * point history between calls, so the order of calls within a test matters.
 */
#include "engine/position/radar_matching.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/position/feature_filter.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/synthetic_world.h"

namespace engine {
namespace {

using testing::RecordingLogger;
using testing::RenderRadar;
using testing::SharedWorld;
using testing::SharedWorldFeatures;

struct Category {
    static constexpr std::string_view kLogCategory = "Test.RadarMatching";
};

// A complete store over the shared world, one leg per given path.
void FillStore(FeatureStore& store, const std::vector<std::vector<cv::Point2f>>& legs) {
    auto map = std::make_shared<FeatureMap>(SharedWorldFeatures());
    store.SetFeatureMap(map);
    for (const auto& leg : legs)
        store.AddLegMatcher(MakeMatcherFeatures(*map, SelectFeaturesByDistance(*map, leg, 300)));
    // Without the spare matcher ParseMat yields nothing, even with map and legs in place.
    store.PublishSpareMatcher(MakeBruteForceMatcher());
}

TEST(MatchMask, IsTheInscribedDisc) {
    struct Case {
        int side, radius;
    };
    for (Case c : {Case{242, 121}, Case{161, 80}}) {
        cv::Mat mask = MakeMatchMask(c.side);
        ASSERT_EQ(mask.size(), cv::Size(c.side, c.side));
        ASSERT_EQ(mask.type(), CV_8UC1);
        EXPECT_EQ(mask.at<uchar>(c.radius, c.radius), 255) << c.side;
        // With side 161 the disc around 80 spans 0 to 160 exactly; with 242 it spans 0 to 242
        // around 121 and is cut at 241. The corners lie about 1.4 radii from the centre, outside
        // the disc.
        EXPECT_EQ(mask.at<uchar>(c.radius, 0), 255) << c.side;           // left edge of the disc
        EXPECT_EQ(mask.at<uchar>(c.radius, c.side - 1), 255) << c.side;  // right edge
        EXPECT_EQ(mask.at<uchar>(0, 0), 0) << c.side;
        EXPECT_EQ(mask.at<uchar>(c.side - 1, c.side - 1), 0) << c.side;
    }
}

TEST(RatioTest, KeepsOnlyClearlyBetterBestMatches) {
    std::vector<std::vector<cv::DMatch>> lists{
        {cv::DMatch(0, 5, 50.f), cv::DMatch(0, 6, 100.f)},  // 72 > 50: kept
        {cv::DMatch(1, 7, 72.f), cv::DMatch(1, 8, 100.f)},  // 72 == 72: not kept
        {cv::DMatch(2, 9, 80.f), cv::DMatch(2, 3, 100.f)},  // 72 < 80: not kept
        {cv::DMatch(3, 4, 1.f)},                            // a single match is skipped
        {},
    };
    // The best distance must be strictly below 0.72 times the second best, and a list without a
    // second entry has nothing to compare with.
    std::vector<cv::DMatch> kept = RatioTest(lists);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].queryIdx, 0);
    EXPECT_EQ(kept[0].trainIdx, 5);
}

TEST(MapCentreOf, CrossingOfTheTransformedDiagonals) {
    // The identity leaves the image centre at 121, and map points count from pixel 1500: 121 -
    // 1500 = -1379. The shift below gives 121 + 1379 - 1500 = 0 and 121 + 1400 - 1500 = 21.
    std::optional<MapPoint> identity = MapCentreOf(cv::Mat::eye(3, 3, CV_64F), cv::Size(242, 242));
    ASSERT_TRUE(identity);
    EXPECT_FLOAT_EQ(identity->X, -1379);
    EXPECT_FLOAT_EQ(identity->Y, -1379);

    cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 1379, 0, 1, 1400, 0, 0, 1);
    std::optional<MapPoint> moved = MapCentreOf(shift, cv::Size(242, 242));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->X, 0, 1e-3);
    EXPECT_NEAR(moved->Y, 21, 1e-3);

    EXPECT_FALSE(MapCentreOf(cv::Mat(), cv::Size(242, 242)));
}

TEST(DiagonalCrossing, ParallelDiagonalsFallBackToTheCornersMean) {
    // Every corner on one line: the diagonals are parallel.
    std::array<cv::Point2f, 4> collapsed{cv::Point2f(0, 0), cv::Point2f(1, 1), cv::Point2f(2, 2),
                                         cv::Point2f(5, 5)};
    // (0 + 1 + 2 + 5) / 4 = 2 on both axes.
    cv::Point2f mean = DiagonalCrossing(collapsed);
    EXPECT_FLOAT_EQ(mean.x, 2.0f);
    EXPECT_FLOAT_EQ(mean.y, 2.0f);
}

class ParseMatOnTheWorld : public ::testing::Test {
protected:
    RecordingLogger<Category> logger;
    FeatureStore store;
    RadarMatcher matcher{logger, store};
    const std::vector<cv::Point2f>& loop = SharedWorld().Loop;

    std::optional<MapPoint> MatchAt(cv::Point2f player, int leg = 0) {
        return matcher.ParseMat(RenderRadar(SharedWorld().Map, player, 242), 242, leg);
    }
};

TEST_F(ParseMatOnTheWorld, NothingBeforeTheStoreIsComplete) {
    EXPECT_FALSE(MatchAt(loop[0]));
    store.SetFeatureMap(std::make_shared<FeatureMap>(SharedWorldFeatures()));
    store.AddLegMatcher(MakeMatcherFeatures(
        SharedWorldFeatures(), SelectFeaturesByDistance(SharedWorldFeatures(), loop, 300)));
    EXPECT_FALSE(MatchAt(loop[0]));  // the spare matcher is not there yet
    EXPECT_TRUE(logger.Entries().empty());
    EXPECT_FALSE(matcher.IsTracking());
}

TEST_F(ParseMatOnTheWorld, FindsThePlayerThenTracksFromTheLastPoint) {
    FillStore(store, {loop});
    for (float along : {10.f, 40.f, 75.f, 120.f}) {
        cv::Point2f truth = testing::PointAlong(loop, along) + cv::Point2f(0.3f, -0.4f);
        // False only in the first round, which searches the leg; the later ones start from the
        // last point found. The value is saved for the failure text, since ParseMat changes it.
        bool wasTracking = matcher.IsTracking();
        std::optional<MapPoint> found = MatchAt(truth);
        ASSERT_TRUE(found) << along;
        EXPECT_NEAR(found->X, truth.x - 1500, 1.0) << along << " tracking " << wasTracking;
        EXPECT_NEAR(found->Y, truth.y - 1500, 1.0) << along << " tracking " << wasTracking;
        EXPECT_TRUE(matcher.IsTracking());
        ASSERT_FALSE(matcher.PointHistory().empty());
        EXPECT_FLOAT_EQ(matcher.PointHistory().back().X, found->X);
    }
    EXPECT_TRUE(logger.Entries().empty());
}

TEST_F(ParseMatOnTheWorld, TrackingFallsBackToTheLegWhenNoFeatureIsNear) {
    // The whole map places the features around the loop's first corner far away, so none lies
    // near the tracked point; the leg, made of the same rows, still has them where they are.
    const FeatureMap& world = SharedWorldFeatures();
    // A copy, because the features are shared between tests and must stay as they are. The leg
    // further down is taken from the untouched world.
    auto map = std::make_shared<FeatureMap>(world);
    for (cv::KeyPoint& k : map->Keypoints) {
        if (cv::norm(k.pt - loop[0]) <= 400) k.pt += cv::Point2f(2000, 2000);
    }
    store.SetFeatureMap(map);
    store.AddLegMatcher(MakeMatcherFeatures(world, SelectFeaturesByDistance(world, loop, 300)));
    store.PublishSpareMatcher(MakeBruteForceMatcher());

    // This first match uses the leg and turns tracking on; without it the second call would not
    // try the tracked point and the fallback would go untested.
    ASSERT_TRUE(MatchAt(loop[0]));
    ASSERT_TRUE(matcher.IsTracking());
    cv::Point2f next = loop[0] + cv::Point2f(12, 0);
    std::optional<MapPoint> tracked = MatchAt(next);
    ASSERT_TRUE(tracked);
    EXPECT_NEAR(tracked->X, next.x - 1500, 1.0);
    EXPECT_NEAR(tracked->Y, next.y - 1500, 1.0);
    EXPECT_TRUE(matcher.IsTracking());
    EXPECT_TRUE(logger.Entries().empty());
}

TEST_F(ParseMatOnTheWorld, NoPointWithoutUsableMatches) {
    // A menu screen has no radar; a leg far from the loop has no features at all.
    FillStore(store, {loop, {cv::Point2f(100, 100)}});
    cv::Mat menu(242, 242, CV_8U, cv::Scalar(40));
    EXPECT_FALSE(matcher.ParseMat(menu, 242, 0));
    // An index past the last leg quietly gives nothing, while a negative one raises an error that
    // is logged, as the next test shows.
    EXPECT_FALSE(MatchAt(loop[0], 2));  // no such leg
    EXPECT_FALSE(matcher.IsTracking());
    EXPECT_TRUE(logger.Entries().empty());
    // Leg 1 exists but no feature lies near (100, 100), so there is nothing to match against.
    EXPECT_FALSE(MatchAt(loop[0], 1));
}

TEST_F(ParseMatOnTheWorld, FailuresInsideAreLoggedAndYieldNothing) {
    FillStore(store, {loop});
    EXPECT_FALSE(MatchAt(loop[0], -1));  // a negative leg index
    ASSERT_EQ(logger.Entries().size(), 1u);
    EXPECT_EQ(logger.Entries()[0].Level, 'E');
    EXPECT_EQ(logger.Entries()[0].Message.rfind("Exception in parsing: ", 0), 0u);
}

}  // namespace
}  // namespace engine
