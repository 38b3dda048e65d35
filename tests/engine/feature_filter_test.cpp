/*
 * Checks which keypoints lie within a radius of a path or a point, and that a grid-based search
 * selects the same ones as the plain scan. Each descriptor row carries the index of its keypoint,
 * so a result can be traced back to the input and its order compared. The random comparison takes
 * the plain scan as the reference, after the first test has pinned that scan with worked
 * distances.
 */
#include "engine/feature_filter.h"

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

// The first column is enough, since MapOf fills a whole row with one value. The tags are therefore
// indexes into the original map.
std::vector<float> RowTags(const FeatureMap& subset) {
    std::vector<float> tags;
    for (int r = 0; r < subset.Descriptors.rows; ++r) tags.push_back(subset.Descriptors.at<float>(r, 0));
    return tags;
}

TEST(FilterFeaturesByDistance, SelectsWithinTheRadiusInMapOrder) {
    // From (0, 0), the keypoint (-180, 240) is exactly 300 away, as 180² + 240² = 90000. (1000,
    // 1299) is 299 from the other path point, so only (300.5, 0) drops out.
    FeatureMap map = MapOf({{0, 0}, {300, 0}, {300.5f, 0}, {1000, 1000}, {-180, 240}, {1000, 1299}});
    std::vector<cv::Point2f> path{{1000, 1000}, {0, 0}};
    FeatureMap subset = FilterFeaturesByDistance(map, path, 300);
    // Exactly 300 away counts; 300.5 does not; order follows the map, not the path.
    EXPECT_EQ(RowTags(subset), (std::vector<float>{0, 1, 3, 4, 5}));
    ASSERT_EQ(subset.Keypoints.size(), 5u);
    EXPECT_EQ(subset.Keypoints[2].pt, cv::Point2f(1000, 1000));
    EXPECT_EQ(subset.Descriptors.cols, 128);
    EXPECT_EQ(subset.Descriptors.type(), CV_32FC1);

    // With the centre at (1000, 1150) and radius 150, keypoint 3 lies exactly on the edge and
    // keypoint 5 is 149 away.
    FeatureMap around = FilterFeaturesByDistance(map, cv::Point2f(1000, 1150), 150);
    EXPECT_EQ(RowTags(around), (std::vector<float>{3, 5}));
}

TEST(FilterFeaturesByDistance, EmptyInputsAndNoSelectionGiveEmptySets) {
    FeatureMap map = MapOf({{0, 0}, {10, 10}});
    std::vector<cv::Point2f> far{{5000, 5000}}, none;
    for (const FeatureMap& subset : {FilterFeaturesByDistance(map, far, 300), FilterFeaturesByDistance(map, none, 300),
                                      FilterFeaturesByDistance(FeatureMap{}, far, 300),
                                      FilterFeaturesByDistanceGrid(map, far, 300),
                                      FilterFeaturesByDistanceGrid(map, none, 300)}) {
        EXPECT_TRUE(subset.Keypoints.empty());
        EXPECT_TRUE(subset.Descriptors.empty());
    }
}

TEST(FilterFeaturesByDistanceGrid, SelectsExactlyWhatThePlainScanSelects) {
    struct Case {
        unsigned seed;
        int keypoints, points;
        float spread, radius;
        float step = 20;  // of the walk the points make
    };
    // The cases vary how the radius compares with the area: tiny in a wide one, zero, negative,
    // and larger than the side of the whole area. The last one takes steps of up to 8000, so
    // neighbouring path points lie far apart.
    for (Case c : {Case{1, 20000, 400, 3000, 300}, Case{2, 5000, 50, 3000, 300}, Case{3, 5000, 2000, 3000, 12.5f},
                   Case{4, 3000, 30, 100000, 0.5f}, Case{5, 3000, 200, 3000, 0}, Case{6, 3000, 100, 3000, -250},
                   Case{7, 2000, 5, 3000, 4000}, Case{8, 3000, 400, 100000, 0.5f, 8000}}) {
        std::mt19937 random(c.seed);
        // The range begins below zero, so the grid also has to sort negative coordinates
        // correctly.
        std::uniform_real_distribution<float> coordinate(-c.spread * 0.1f, c.spread);
        std::vector<cv::Point2f> places, path;
        for (int i = 0; i < c.keypoints; ++i) places.emplace_back(coordinate(random), coordinate(random));
        // A walk so that points cluster like a route's, and a few points exactly on keypoints
        // or exactly one radius away from one.
        cv::Point2f at(coordinate(random), coordinate(random));
        for (int i = 0; i < c.points; ++i) {
            at += cv::Point2f(std::uniform_real_distribution<float>(-c.step, c.step)(random),
                              std::uniform_real_distribution<float>(-c.step, c.step)(random));
            path.push_back(at);
        }
        // This point has distance 0 to a keypoint, which keeps the selection from being empty even
        // with radius 0.
        path.push_back(places[7]);
        path.push_back(places[11] + cv::Point2f(c.radius, 0));
        // NaN and infinity have no cell in a grid, yet they must not change what is selected. They
        // are added after places[7] and places[11] were used, so those are ordinary points.
        places.emplace_back(std::numeric_limits<float>::quiet_NaN(), 1.0f);
        places.emplace_back(std::numeric_limits<float>::infinity(), 1.0f);
        path.emplace_back(std::numeric_limits<float>::quiet_NaN(), 3.0f);

        FeatureMap map = MapOf(places);
        FeatureMap plain = FilterFeaturesByDistance(map, path, c.radius);
        FeatureMap grid = FilterFeaturesByDistanceGrid(map, path, c.radius);
        EXPECT_EQ(RowTags(grid), RowTags(plain)) << "seed " << c.seed;
        EXPECT_FALSE(plain.Keypoints.empty()) << "seed " << c.seed;
        ASSERT_EQ(grid.Keypoints.size(), plain.Keypoints.size());
        // NaN is unequal to itself, so this also fails if both searches select the NaN keypoint.
        for (std::size_t i = 0; i < grid.Keypoints.size(); ++i) EXPECT_EQ(grid.Keypoints[i].pt, plain.Keypoints[i].pt);
    }
}

}  // namespace
}  // namespace engine
