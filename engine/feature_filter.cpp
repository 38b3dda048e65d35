#include "engine/feature_filter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {
namespace {

// The keypoints whose indices are given (ascending), with their descriptor rows.
FeatureMap TakeRows(const FeatureMap& map, const std::vector<int>& selected) {
    FeatureMap subset;
    if (selected.empty()) return subset;
    subset.Keypoints.reserve(selected.size());
    subset.Descriptors.create(static_cast<int>(selected.size()), map.Descriptors.cols, map.Descriptors.type());
    for (std::size_t row = 0; row < selected.size(); ++row) {
        subset.Keypoints.push_back(map.Keypoints[static_cast<std::size_t>(selected[row])]);
        map.Descriptors.row(selected[row]).copyTo(subset.Descriptors.row(static_cast<int>(row)));
    }
    return subset;
}

bool IsEmpty(const FeatureMap& map) {
    if (map.Keypoints.empty() || map.Descriptors.empty()) return true;
    if (static_cast<std::size_t>(map.Descriptors.rows) < map.Keypoints.size()) {
        throw std::invalid_argument("feature map has fewer descriptor rows than keypoints");
    }
    return false;
}

bool Within(float r2, const cv::Point2f& keypoint, const cv::Point2f& point) {
    float dx = keypoint.x - point.x;
    float dy = keypoint.y - point.y;
    return r2 >= dx * dx + dy * dy;
}

}  // namespace

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, std::span<const cv::Point2f> points, float radius) {
    if (IsEmpty(map)) return {};
    const float r2 = radius * radius;
    std::vector<int> selected;
    for (std::size_t i = 0; i < map.Keypoints.size(); ++i) {
        const cv::Point2f& k = map.Keypoints[i].pt;
        for (const cv::Point2f& p : points) {
            if (Within(r2, k, p)) {
                selected.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return TakeRows(map, selected);
}

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, cv::Point2f centre, float radius) {
    return FilterFeaturesByDistance(map, std::span<const cv::Point2f>(&centre, 1), radius);
}

namespace {

// Points bucketed into square cells at least as wide as the radius, so that every point within
// the radius of a keypoint lies in the keypoint's cell or one of its eight neighbours. The cells
// are a little wider than the radius so that a pair the single-precision test accepts at its
// very edge cannot fall two cells apart.
class PointGrid {
public:
    static constexpr double kMaxCells = 4.0 * 1024 * 1024;
    static constexpr double kMaxCoordinate = 1e9;

    // False when the points or the radius do not fit a grid (non-finite or huge values).
    bool Build(std::span<const cv::Point2f> points, float radius) {
        double reach = std::fabs(static_cast<double>(radius));
        if (!std::isfinite(reach) || reach > kMaxCoordinate) return false;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const cv::Point2f& p : points) {
            if (std::isnan(p.x) || std::isnan(p.y)) continue;  // such a point selects nothing
            if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return false;
            minX = std::min(minX, double{p.x});
            minY = std::min(minY, double{p.y});
            maxX = std::max(maxX, double{p.x});
            maxY = std::max(maxY, double{p.y});
        }
        if (minX > maxX) return true;  // no usable point: empty grid
        cell_ = reach * 1.0625 + 1.0;
        double extent = std::max(maxX - minX, maxY - minY);
        if ((extent / cell_ + 3) * (extent / cell_ + 3) > kMaxCells) cell_ = extent / (std::sqrt(kMaxCells) - 3);
        originX_ = minX - cell_;
        originY_ = minY - cell_;
        columns_ = static_cast<int>((maxX - originX_) / cell_) + 2;
        rows_ = static_cast<int>((maxY - originY_) / cell_) + 2;
        std::vector<int> counts(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
        for (const cv::Point2f& p : points) {
            if (!std::isnan(p.x) && !std::isnan(p.y)) ++counts[CellOf(p.x, p.y) + 1];
        }
        for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        starts_ = counts;
        points_.resize(static_cast<std::size_t>(counts.back()));
        for (const cv::Point2f& p : points) {
            if (!std::isnan(p.x) && !std::isnan(p.y)) points_[static_cast<std::size_t>(counts[CellOf(p.x, p.y)]++)] = p;
        }
        return true;
    }

    // Whether any point lies within the radius of k, by the same test as the plain scan.
    bool AnyWithin(const cv::Point2f& k, float r2) const {
        if (points_.empty() || !std::isfinite(k.x) || !std::isfinite(k.y)) return false;
        double cx = std::floor((k.x - originX_) / cell_);
        double cy = std::floor((k.y - originY_) / cell_);
        if (cx < 0 || cy < 0 || cx >= columns_ || cy >= rows_) return false;
        int col = static_cast<int>(cx), row = static_cast<int>(cy);
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows_ - 1); ++r) {
            for (int c = std::max(col - 1, 0); c <= std::min(col + 1, columns_ - 1); ++c) {
                std::size_t cellIndex = static_cast<std::size_t>(r) * columns_ + c;
                for (int i = starts_[cellIndex]; i < starts_[cellIndex + 1]; ++i) {
                    if (Within(r2, k, points_[static_cast<std::size_t>(i)])) return true;
                }
            }
        }
        return false;
    }

private:
    std::size_t CellOf(float x, float y) const {
        auto col = static_cast<std::size_t>((x - originX_) / cell_);
        auto row = static_cast<std::size_t>((y - originY_) / cell_);
        return row * static_cast<std::size_t>(columns_) + col;
    }

    double cell_ = 1;
    double originX_ = 0, originY_ = 0;
    int columns_ = 0, rows_ = 0;
    std::vector<int> starts_;          // per cell, the index of its first point in points_
    std::vector<cv::Point2f> points_;  // the points, cell by cell
};

}  // namespace

FeatureMap FilterFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                        float radius) {
    PointGrid grid;
    if (!grid.Build(points, radius)) return FilterFeaturesByDistance(map, points, radius);
    if (IsEmpty(map)) return {};
    const float r2 = radius * radius;
    std::vector<int> selected;
    for (std::size_t i = 0; i < map.Keypoints.size(); ++i) {
        if (grid.AnyWithin(map.Keypoints[i].pt, r2)) selected.push_back(static_cast<int>(i));
    }
    return TakeRows(map, selected);
}

}  // namespace engine
