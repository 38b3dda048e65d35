#pragma once
// Choosing the map features that lie near given map points.
#include <span>
#include <vector>

#include "engine/position/feature_map.h"

namespace engine {

// The keypoints within `radius` of at least one of `points` (a point exactly at the radius
// counts), in ascending map order, with their descriptor rows. Empty when nothing is selected.
FeatureMap FilterFeaturesByDistance(const FeatureMap& map, std::span<const cv::Point2f> points,
                                    float radius);

// The same around one centre.
FeatureMap FilterFeaturesByDistance(const FeatureMap& map, cv::Point2f centre, float radius);

// The same selection as the by-points filter, found through a grid of cells over the points
// instead of testing every keypoint against every point.
FeatureMap FilterFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                        float radius);

// The indices (ascending) that the two filters above select, without copying anything.
std::vector<int> SelectFeaturesByDistance(const FeatureMap& map,
                                          std::span<const cv::Point2f> points, float radius);
std::vector<int> SelectFeaturesByDistanceGrid(const FeatureMap& map,
                                              std::span<const cv::Point2f> points, float radius);

}  // namespace engine
