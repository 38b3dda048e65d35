/*
 * Checks the selection of map features that lie within a radius of a path, once by a plain scan
 * and once through a grid that must pick the same keypoints. MapOf builds maps whose descriptor
 * rows hold their own index, so RowTags can read from a result which rows were kept and in what
 * order. The first two tests hold the results to answers worked out by hand. The later ones take
 * the plain scan as the reference and compare the grid with it through ExpectSameSelection, on
 * seeded random maps and on infinite, NaN and empty input.
 */
#include "engine/position/feature_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace engine {
namespace {

// Keypoints at the given places; descriptor row i is filled with the value i.
FeatureMap MapOf(const std::vector<cv::Point2f>& places) {
    FeatureMap map;
    map.Descriptors.create(static_cast<int>(places.size()), 128, CV_32FC1);
    for (std::size_t i = 0; i < places.size(); ++i) {
        map.Keypoints.emplace_back(places[i], 4.0f);
        map.Descriptors.row(static_cast<int>(i)).setTo(static_cast<double>(i));
    }
    return map;
}

// Column 0 is enough, because MapOf fills a whole row with one value.
std::vector<float> RowTags(const FeatureMap& subset) {
    std::vector<float> tags;
    for (int r = 0; r < subset.Descriptors.rows; ++r)
        tags.push_back(subset.Descriptors.at<float>(r, 0));
    return tags;
}

TEST(FilterFeaturesByDistance, SelectsWithinTheRadiusInMapOrder) {
    // Keypoint 4 lies right on the radius around the origin, as 180² + 240² = 300², and keypoint 5
    // is 299 from (1000, 1000).
    FeatureMap map =
        MapOf({{0, 0}, {300, 0}, {300.5f, 0}, {1000, 1000}, {-180, 240}, {1000, 1299}});
    std::vector<cv::Point2f> path{{1000, 1000}, {0, 0}};
    FeatureMap subset = FilterFeaturesByDistance(map, path, 300);
    // Exactly 300 away counts; 300.5 does not; order follows the map, not the path.
    EXPECT_EQ(RowTags(subset), (std::vector<float>{0, 1, 3, 4, 5}));
    ASSERT_EQ(subset.Keypoints.size(), 5u);
    EXPECT_EQ(subset.Keypoints[2].pt, cv::Point2f(1000, 1000));
    EXPECT_EQ(subset.Descriptors.cols, 128);
    EXPECT_EQ(subset.Descriptors.type(), CV_32FC1);

    // The overload for a single centre: keypoint 3 is exactly 150 away and keypoint 5 is 149 away.
    FeatureMap around = FilterFeaturesByDistance(map, cv::Point2f(1000, 1150), 150);
    EXPECT_EQ(RowTags(around), (std::vector<float>{3, 5}));

    // Descriptor rows that are part of a wider matrix are copied row by row.
    cv::Mat wide(map.Descriptors.rows, 256, CV_32FC1, cv::Scalar(-1));
    // Columns 128 to 255 keep the value -1, so a copy that ran on past the end of a row would
    // bring in -1 where the next row's tag belongs.
    map.Descriptors.copyTo(wide.colRange(0, 128));
    map.Descriptors = wide.colRange(0, 128);
    ASSERT_FALSE(map.Descriptors.isContinuous());
    FeatureMap fromWide = FilterFeaturesByDistance(map, path, 300);
    EXPECT_EQ(RowTags(fromWide), (std::vector<float>{0, 1, 3, 4, 5}));
    // Row 4 of the subset is row 5 of the map; this looks at all 128 columns, where RowTags reads
    // only the first.
    EXPECT_EQ(cv::countNonZero(fromWide.Descriptors.row(4) != 5.0f), 0);
}

TEST(FilterFeaturesByDistance, EmptyInputsAndNoSelectionGiveEmptySets) {
    FeatureMap map = MapOf({{0, 0}, {10, 10}});
    std::vector<cv::Point2f> far{{5000, 5000}}, none;
    for (const FeatureMap& subset :
         {FilterFeaturesByDistance(map, far, 300), FilterFeaturesByDistance(map, none, 300),
          FilterFeaturesByDistance(FeatureMap{}, far, 300),
          FilterFeaturesByDistanceGrid(map, far, 300),
          FilterFeaturesByDistanceGrid(map, none, 300)}) {
        EXPECT_TRUE(subset.Keypoints.empty());
        EXPECT_TRUE(subset.Descriptors.empty());
    }
}

// Compares the index lists first and then the gathered features. The map must come from MapOf,
// since the row tags are held against the plain scan's indices.
void ExpectSameSelection(const FeatureMap& map, const std::vector<cv::Point2f>& path,
                         float radius) {
    std::vector<int> plain = SelectFeaturesByDistance(map, path, radius);
    EXPECT_EQ(SelectFeaturesByDistanceGrid(map, path, radius), plain);
    FeatureMap grid = FilterFeaturesByDistanceGrid(map, path, radius);
    // Stops here on a difference in size, because the loop below indexes both lists by the plain
    // scan's length.
    ASSERT_EQ(grid.Keypoints.size(), plain.size());
    std::vector<float> tags(plain.begin(), plain.end());
    EXPECT_EQ(RowTags(grid), tags);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(grid.Keypoints[i].pt, map.Keypoints[static_cast<std::size_t>(plain[i])].pt);
    }
}

TEST(FilterFeaturesByDistanceGrid, SelectsExactlyWhatThePlainScanSelects) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(),
                    kInf = std::numeric_limits<float>::infinity();
    struct Case {
        unsigned seed;
        // The counts 8001 and 4001, with the six odd places added below, give maps with an odd
        // number of keypoints; the other cases give even ones.
        int keypoints, points;
        float spread, radius;
        float step = 20;   // of the walk the points make
        float offset = 0;  // added to every coordinate
    };
    for (Case c :
         {Case{1, 20000, 400, 3000, 300}, Case{2, 5000, 50, 3000, 300},
          Case{3, 5000, 2000, 3000, 12.5f}, Case{4, 3000, 30, 100000, 0.5f},
          Case{5, 3000, 200, 3000, 0}, Case{6, 3000, 100, 3000, -250}, Case{7, 2000, 5, 3000, 4000},
          Case{8, 3000, 400, 100000, 0.5f, 8000},
          // Near the largest coordinates the grid takes, where single precision is coarsest.
          Case{9, 8001, 300, 3000, 300, 7, 990000}, Case{10, 8000, 300, 3000, 300, 7, -997000},
          Case{11, 4001, 50, 3000, 999999, 20, 0}, Case{12, 4000, 80, 3000, 1.0f, 2, -500000}}) {
        // The generator gives the same sequence everywhere, but the standard distributions may
        // differ between libraries, so a seed repeats its map only with the same library.
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> coordinate(-c.spread * 0.1f, c.spread);
        std::vector<cv::Point2f> places, path;
        const cv::Point2f offset(c.offset, c.offset);
        for (int i = 0; i < c.keypoints / 2; ++i)
            places.push_back(cv::Point2f(coordinate(random), coordinate(random)) + offset);
        // A walk so that points cluster like a route's, and a few points exactly on keypoints
        // or exactly one radius away from one.
        cv::Point2f at(coordinate(random), coordinate(random));
        for (int i = 0; i < c.points; ++i) {
            at += cv::Point2f(std::uniform_real_distribution<float>(-c.step, c.step)(random),
                              std::uniform_real_distribution<float>(-c.step, c.step)(random));
            path.push_back(at + offset);
        }
        // The other half of the keypoints in a thin ring around the points, across the radius,
        // where whole-cell decisions would go wrong first.
        std::uniform_int_distribution<std::size_t> anyPoint(0, path.size() - 1);
        std::uniform_real_distribution<float> angle(0, 6.2831853f), across(-2, 2);
        for (int i = c.keypoints / 2; i < c.keypoints; ++i) {
            // The absolute value puts the ring of the -250 case about 248 to 252 out, as for a
            // radius of 250.
            float a = angle(random), d = std::fabs(c.radius) + across(random);
            places.push_back(path[anyPoint(random)] +
                             cv::Point2f(d * std::cos(a), d * std::sin(a)));
        }
        path.push_back(places[7]);
        path.push_back(places[11] + cv::Point2f(c.radius, 0));
        // The values 1e30 and -3e38 are finite, but their squares are beyond the range of float.
        // The last place shares its x with a path point and has an infinite y.
        for (cv::Point2f odd :
             {cv::Point2f(kNaN, 1), cv::Point2f(kInf, 1), cv::Point2f(-kInf, kNaN),
              cv::Point2f(1e30f, -1e30f), cv::Point2f(-3e38f, 2), path[3] + cv::Point2f(0, kInf)}) {
            places.push_back(odd);
        }
        path.emplace_back(kNaN, 3.0f);

        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        FeatureMap map = MapOf(places);
        // Keeps the comparison from passing on two empty lists. Even a radius of 0 selects
        // something, because the path runs through keypoint 7 itself; the negative radius has to
        // select something too.
        EXPECT_FALSE(SelectFeaturesByDistance(map, path, c.radius).empty());
        ExpectSameSelection(map, path, c.radius);
    }
}

TEST(FilterFeaturesByDistanceGrid, MatchesThePlainScanOnDegenerateInputs) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(),
                    kInf = std::numeric_limits<float>::infinity();
    FeatureMap map = MapOf({{0, 0}, {300, 0}, {2e6f, 2e6f}, {kInf, 0}, {kNaN, kNaN}, {5, -5}});
    struct Case {
        std::vector<cv::Point2f> path;
        float radius;
    };
    // No result is spelled out here, as the plain scan decides what is right. With a radius of
    // 3e6, for instance, the keypoint at (2e6, 2e6) is about 2.83e6 from the origin and so inside.
    for (const Case& c :
         {Case{{{0, 0}}, kInf}, Case{{{0, 0}}, kNaN}, Case{{{0, 0}}, 3e6f},
          Case{{{2e6f, 2e6f}}, 10}, Case{{{kInf, 0}}, 10}, Case{{{kNaN, kNaN}, {1, 1}}, 300},
          Case{{{kNaN, 0}}, 300}, Case{{}, 300}}) {
        ExpectSameSelection(map, c.path, c.radius);
    }
    // A single keypoint (no pair to classify together).
    ExpectSameSelection(MapOf({{1, 1}}), {{0, 0}}, 2);
    // About 5.66 away and left out, while the call before has the keypoint 1.41 away and inside.
    ExpectSameSelection(MapOf({{1, 1}}), {{5, 5}}, 2);
}

}  // namespace
}  // namespace engine
