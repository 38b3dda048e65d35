#include "engine/position/nearest_descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/position/feature_filter.h"
#include "engine/position/map_feature_store.h"
#include "engine/position/radar_capture.h"
#include "engine/position/radar_matching.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/engine/tied_descriptors.h"

namespace engine {
namespace {

using Lists = std::vector<std::vector<cv::DMatch>>;

const std::vector<DistanceKernel> kBothKernels{DistanceKernel::Fastest, DistanceKernel::Portable};

const char* NameOf(DistanceKernel kernel) {
    return kernel == DistanceKernel::Fastest ? "fastest" : "portable";
}

// The lists must be the brute-force matcher's own: the same rows in the same order, and the same
// distances bit for bit, so that the ratio test keeps the same pairs.
void ExpectSameLists(const Lists& expected, const Lists& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << "query " << i;
        for (std::size_t k = 0; k < expected[i].size(); ++k) {
            EXPECT_EQ(actual[i][k].queryIdx, expected[i][k].queryIdx)
                << "query " << i << " neighbour " << k;
            EXPECT_EQ(actual[i][k].trainIdx, expected[i][k].trainIdx)
                << "query " << i << " neighbour " << k;
            EXPECT_EQ(actual[i][k].imgIdx, expected[i][k].imgIdx)
                << "query " << i << " neighbour " << k;
            EXPECT_EQ(actual[i][k].distance, expected[i][k].distance)
                << "query " << i << " neighbour " << k;
        }
    }
}

// Both kernels against the matcher; the number of pairs the ratio test keeps.
std::size_t ExpectSameAsBruteForce(const cv::Mat& query, const cv::Mat& train,
                                   const std::vector<DistanceKernel>& kernels = kBothKernels) {
    const Lists expected = TwoNearestBruteForce(query, train);
    const std::vector<cv::DMatch> kept = RatioTest(expected);
    for (DistanceKernel kernel : kernels) {
        SCOPED_TRACE(NameOf(kernel));
        const Lists actual = TwoNearest(query, train, kernel);
        ExpectSameLists(expected, actual);
        const std::vector<cv::DMatch> keptNow = RatioTest(actual);
        EXPECT_EQ(keptNow.size(), kept.size());
        for (std::size_t i = 0; i < std::min(kept.size(), keptNow.size()); ++i) {
            EXPECT_EQ(keptNow[i].queryIdx, kept[i].queryIdx);
            EXPECT_EQ(keptNow[i].trainIdx, kept[i].trainIdx);
        }
    }
    return kept.size();
}

cv::Mat Uniform(cv::RNG& rng, int rows, int columns, double low, double high) {
    cv::Mat m(rows, columns, CV_32F);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

using testing::SiftLikeRows;

TEST(TwoNearest, EqualsTheBruteForceMatcherOnRandomSets) {
    struct Case {
        const char* name;
        int queries, trains, columns;
        double low, high;
    };
    const Case cases[] = {
        {"fractions", 100, 300, 128, -1, 1},
        {"one query row", 1, 129, 128, 0, 10},
        {"tile and panel remainders", 13, 17, 128, 0, 1},
        {"narrow rows", 40, 70, 5, -3, 3},
        {"odd width", 25, 150, 33, 0, 100},
        {"one column", 30, 40, 1, 0, 1},
        {"tiny values", 20, 60, 128, 0, 1e-20},
        {"large values", 20, 60, 128, 1e10, 1e12},
        // The norms swamp the distances: every row stays a candidate, across several stripes.
        {"close together far from the origin", 100, 2000, 128, 1000, 1000.01},
        {"two train rows", 9, 2, 128, 0, 1},
        {"one train row", 9, 1, 128, 0, 1},
    };
    cv::RNG rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsBruteForce(Uniform(rng, c.queries, c.columns, c.low, c.high),
                               Uniform(rng, c.trains, c.columns, c.low, c.high));
    }
    SCOPED_TRACE("whole numbers");
    ExpectSameAsBruteForce(SiftLikeRows(rng, 200, 128), SiftLikeRows(rng, 1000, 128));
}

TEST(TwoNearest, TiesAndNearTiesGoAsTheBruteForceMatcherGoes) {
    cv::RNG rng(5);
    cv::Mat query = Uniform(rng, 30, 128, 0, 50);
    cv::Mat train = Uniform(rng, 200, 128, 0, 50);
    // Exact copies: equal distances, the lower row first.
    for (int i = 0; i < 10; ++i) query.row(i).copyTo(train.row(20 * i + 7));
    for (int i = 0; i < 10; ++i) query.row(i).copyTo(train.row(20 * i + 9));
    // Rows one unit of roundoff apart in one column, on either side of the query.
    for (int i = 10; i < 20; ++i) {
        int at = 20 * (i - 10) + 11;
        query.row(i).copyTo(train.row(at));
        query.row(i).copyTo(train.row(at + 1));
        float& a = train.at<float>(at, i);
        float& b = train.at<float>(at + 1, i);
        a = std::nextafter(a, 100.0f);
        b = std::nextafter(b, -100.0f);
    }
    // Mirror images around the query: the same distance whatever the rounding.
    for (int i = 20; i < 30; ++i) {
        int at = 20 * (i - 20) + 13;
        query.row(i).copyTo(train.row(at));
        query.row(i).copyTo(train.row(at + 3));
        train.at<float>(at, 3) += 2.0f;
        train.at<float>(at + 3, 3) -= 2.0f;
    }
    ExpectSameAsBruteForce(query, train);

    // Every train row the same: all distances tie.
    cv::Mat same(50, 128, CV_32F, cv::Scalar(3));
    ExpectSameAsBruteForce(query, same);

    // Second distance x 0.72 right at the first: the ratio test's edge, on whole numbers.
    cv::Mat q = cv::Mat::zeros(1, 128, CV_32F), t = cv::Mat::zeros(3, 128, CV_32F);
    t.at<float>(0, 0) = 72;
    t.at<float>(1, 1) = 100;
    t.at<float>(2, 2) = 101;
    ExpectSameAsBruteForce(q, t);
}

// Thousands of rows the distance bounds cannot tell apart, across every stripe: measured a batch
// at a time, the lists stay the matcher's (nearest first, equal distances in train order).
TEST(TwoNearest, ManyTiedRowsGoAsTheBruteForceMatcherGoes) {
    cv::RNG rng(17);
    {
        SCOPED_TRACE("half of the rows copies of the nearest");
        ExpectSameAsBruteForce(SiftLikeRows(rng, 500, 128),
                               testing::HalfDuplicatedRows(rng, 20000, 128),
                               {DistanceKernel::Fastest});
        ExpectSameAsBruteForce(SiftLikeRows(rng, 20, 128),
                               testing::HalfDuplicatedRows(rng, 3000, 128));
    }
    {
        SCOPED_TRACE("every row the same");
        ExpectSameAsBruteForce(SiftLikeRows(rng, 40, 128),
                               cv::Mat(3000, 128, CV_32F, cv::Scalar(20)));
    }
    {
        // Copies of the nearest row a unit of roundoff apart in one column, their order mixed:
        // distances that differ in the last bit or not at all.
        SCOPED_TRACE("nearly equal rows");
        cv::Mat query = SiftLikeRows(rng, 30, 128);
        cv::Mat train = testing::HalfDuplicatedRows(rng, 4000, 128);
        for (int r = 1; r < train.rows; r += 2) {
            float& v = train.at<float>(r, r % 128);
            for (int step = 0; step < r % 3; ++step)
                v = std::nextafter(v, r % 2 == 1 && r % 4 == 1 ? 1e9f : -1e9f);
        }
        ExpectSameAsBruteForce(query, train);
    }
}

// A search over the rows an index list names equals the search over those rows gathered into a
// matrix of their own, and the matcher's on that matrix: the same train indices (along the list)
// and distances.
TEST(TwoNearest, RowsNamedByIndexEqualTheGatheredRows) {
    cv::RNG rng(19);
    const cv::Mat query = SiftLikeRows(rng, 60, 128);
    const cv::Mat train = testing::HalfDuplicatedRows(rng, 2000, 128);
    std::vector<int> everyThird, reversed, repeated{5, 5, 7, 5};
    for (int r = 0; r < train.rows; r += 3) everyThird.push_back(r);
    for (int r = train.rows - 1; r >= 0; r -= 7) reversed.push_back(r);
    for (const std::vector<int>* rows : {&everyThird, &reversed, &repeated}) {
        SCOPED_TRACE(rows->size());
        const cv::Mat gathered = GatherRows(train, *rows);
        ASSERT_EQ(gathered.rows, static_cast<int>(rows->size()));
        EXPECT_EQ(cv::norm(gathered.row(1), train.row((*rows)[1]), cv::NORM_INF), 0);
        const Lists expected = TwoNearestBruteForce(query, gathered);
        for (DistanceKernel kernel : kBothKernels) {
            SCOPED_TRACE(NameOf(kernel));
            ExpectSameLists(expected, TwoNearest(query, train, *rows, kernel));
            ExpectSameLists(expected, TwoNearest(query, gathered, kernel));
        }
    }

    // Sets left to the matcher are gathered for it; no rows is an empty train set, as before.
    cv::Mat bad = train.clone();
    bad.at<float>(everyThird[4], 9) = std::numeric_limits<float>::quiet_NaN();
    ExpectSameLists(TwoNearestBruteForce(query, GatherRows(bad, everyThird)),
                    TwoNearest(query, bad, everyThird));
    EXPECT_THROW(TwoNearest(query, train, std::vector<int>{}), cv::Exception);
    EXPECT_THROW(TwoNearest(query, train, std::vector<int>{0, train.rows}), std::out_of_range);
    EXPECT_THROW(TwoNearest(query, train, std::vector<int>{-1}), std::out_of_range);
}

TEST(TwoNearest, EmptySetsAndSetsLeftToTheMatcher) {
    cv::RNG rng(3);
    const cv::Mat query = Uniform(rng, 4, 128, 0, 1), train = Uniform(rng, 6, 128, 0, 1);
    ExpectSameAsBruteForce(cv::Mat(0, 128, CV_32F), train);
    ExpectSameAsBruteForce(query, cv::Mat(0, 128, CV_32F));
    EXPECT_EQ(TwoNearest(cv::Mat(0, 128, CV_32F), train).size(), 0u);
    Lists noTrain = TwoNearest(query, cv::Mat(0, 128, CV_32F));
    ASSERT_EQ(noTrain.size(), 4u);
    EXPECT_TRUE(noTrain[3].empty());

    // Values that are not finite, or whose squares overflow: the matcher's own answer.
    for (float bad :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3e19f}) {
        SCOPED_TRACE(bad);
        cv::Mat t = train.clone(), q = query.clone();
        t.at<float>(2, 5) = bad;
        ExpectSameAsBruteForce(query, t);
        q.at<float>(1, 0) = bad;
        ExpectSameAsBruteForce(q, train);
    }

    // Sets the matcher refuses are refused the same way.
    EXPECT_THROW(TwoNearest(query, cv::Mat()), cv::Exception);
    EXPECT_THROW(TwoNearest(query, Uniform(rng, 6, 64, 0, 1)), cv::Exception);
    cv::Mat bytes(6, 128, CV_8U, cv::Scalar(1));
    EXPECT_THROW(TwoNearest(query, bytes), cv::Exception);
}

// The frames of the drive around the synthetic world: each leg's features (copied, and through
// their rows of the map) and the features around the player, as the radar matcher hands them over
// in normal and tracking mode. (The
// portable kernel, much slower, has the random sets above.)
TEST(TwoNearest, EqualsTheBruteForceMatcherOnTheDrivesFrames) {
    const testing::SyntheticWorld& world = testing::SharedWorld();
    const FeatureMap& map = testing::SharedWorldFeatures();
    const testing::SyntheticRoute route = testing::MakeLoopRoute(world);
    // Each leg's rows of the map, as the radar matcher searches them, and the same rows copied.
    std::vector<std::vector<int>> legRows;
    std::vector<FeatureMap> legs;
    for (const auto& [start, end] : route.Legs) {
        const std::vector<cv::Point2f> stretch = testing::LoopStretch(world.Loop, start, end);
        legRows.push_back(SelectFeaturesByDistanceGrid(map, stretch, kLegFeatureRadius));
        legs.push_back(FilterFeaturesByDistanceGrid(map, stretch, kLegFeatureRadius));
    }
    const int side = ComputeRadarSquare(1920, 1080).Width;
    const cv::Mat mask = MakeMatchMask(side);
    cv::Ptr<cv::SIFT> detector = MakeRadarDetector();
    const float length = testing::PolylineLength(world.Loop);
    std::size_t kept = 0;
    for (float along = 20; along <= length + 150; along += 30) {
        const float s = std::fmod(along, length);
        SCOPED_TRACE(s);
        const cv::Point2f player = testing::PointAlong(world.Loop, s);
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        detector->detectAndCompute(
            testing::RenderRadar(world.Map, player, side, testing::HeadingAlong(world.Loop, s)),
            mask, keypoints, descriptors);
        const std::size_t leg = s < route.Legs[0].second ? 0 : 1;
        kept +=
            ExpectSameAsBruteForce(descriptors, legs[leg].Descriptors, {DistanceKernel::Fastest});
        ExpectSameLists(TwoNearest(descriptors, legs[leg].Descriptors),
                        TwoNearest(descriptors, map.Descriptors, legRows[leg]));
        kept += ExpectSameAsBruteForce(
            descriptors, FilterFeaturesByDistance(map, player, kTrackingRadius).Descriptors,
            {DistanceKernel::Fastest});
    }
    EXPECT_GT(kept, 2000u);  // the frames do match: the comparison is not between empty lists
}

}  // namespace
}  // namespace engine
