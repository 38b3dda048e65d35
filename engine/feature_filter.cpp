#include "engine/feature_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace engine {
namespace {

// The keypoints whose indices are given (ascending), with their descriptor rows.
FeatureMap TakeRows(const FeatureMap& map, const std::vector<int>& selected) {
    FeatureMap subset;
    if (selected.empty()) return subset;
    subset.Keypoints.reserve(selected.size());
    subset.Descriptors.create(static_cast<int>(selected.size()), map.Descriptors.cols, map.Descriptors.type());
    const std::size_t rowBytes = map.Descriptors.elemSize() * static_cast<std::size_t>(map.Descriptors.cols);
    for (std::size_t row = 0; row < selected.size(); ++row) {
        subset.Keypoints.push_back(map.Keypoints[static_cast<std::size_t>(selected[row])]);
        std::memcpy(subset.Descriptors.ptr(static_cast<int>(row)), map.Descriptors.ptr(selected[row]), rowBytes);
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

std::vector<int> SelectFeaturesByDistance(const FeatureMap& map, std::span<const cv::Point2f> points, float radius) {
    std::vector<int> selected;
    if (IsEmpty(map)) return selected;
    const float r2 = radius * radius;
    for (std::size_t i = 0; i < map.Keypoints.size(); ++i) {
        const cv::Point2f& k = map.Keypoints[i].pt;
        for (const cv::Point2f& p : points) {
            if (Within(r2, k, p)) {
                selected.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return selected;
}

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, std::span<const cv::Point2f> points, float radius) {
    return TakeRows(map, SelectFeaturesByDistance(map, points, radius));
}

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, cv::Point2f centre, float radius) {
    return FilterFeaturesByDistance(map, std::span<const cv::Point2f>(&centre, 1), radius);
}

namespace {

// Square cells over the points' surroundings, each known to lie wholly within the radius of one
// point (every keypoint in it is selected), wholly beyond the radius of every point (none is),
// or in between, with the points that can reach it (its keypoints are tested against those
// alone, by the same single-precision test as the plain scan). The whole-cell decisions keep a
// margin of one pixel, far more than the rounding of the test at the coordinates allowed here,
// so the selection is the plain scan's.
class CoverageGrid {
public:
    static constexpr double kMaxCoordinate = 1e6;
    static constexpr double kMaxCells = 4.0 * 1024 * 1024;
    static constexpr double kMargin = 1.0;

    // False when the points or the radius do not suit a grid (non-finite or huge values).
    bool Build(std::span<const cv::Point2f> points, float radius) {
        reach_ = std::fabs(static_cast<double>(radius));
        if (!std::isfinite(reach_) || reach_ > kMaxCoordinate) return false;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const cv::Point2f& p : points) {
            if (std::isnan(p.x) || std::isnan(p.y)) continue;  // such a point selects nothing
            if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return false;
            minX = std::min(minX, double{p.x});
            minY = std::min(minY, double{p.y});
            maxX = std::max(maxX, double{p.x});
            maxY = std::max(maxY, double{p.y});
            points_.push_back(p);
        }
        if (points_.empty()) return true;

        const double reach = reach_ + kMargin;
        cell_ = std::max(reach_ / 8.0, 1.0);
        double extent = std::max(maxX - minX, maxY - minY) + 2 * reach;
        if ((extent / cell_ + 3) * (extent / cell_ + 3) > kMaxCells) cell_ = extent / (std::sqrt(kMaxCells) - 3);
        inverseCell_ = 1.0 / cell_;
        originX_ = minX - reach - cell_;
        originY_ = minY - reach - cell_;
        columns_ = static_cast<int>((maxX + reach - originX_) / cell_) + 2;
        rows_ = static_cast<int>((maxY + reach - originY_) / cell_) + 2;
        const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
        state_.assign(cells, kOutside);
        std::vector<int> counts(cells + 1, 0);

        // Per point and cell row, the cells its disc of radius + margin reaches (their keypoints
        // may be selected through it) and those wholly inside its disc of radius - margin.
        const double outer = reach_ + kMargin, inner = reach_ - kMargin;
        auto forEachRow = [&](const cv::Point2f& p, auto&& visit) {
            int r0 = std::max(static_cast<int>((p.y - outer - originY_) / cell_), 0);
            int r1 = std::min(static_cast<int>((p.y + outer - originY_) / cell_), rows_ - 1);
            for (int r = r0; r <= r1; ++r) {
                double top = originY_ + r * cell_, bottom = top + cell_;
                double dyMin = std::max({top - p.y, 0.0, p.y - bottom});
                if (dyMin > outer) continue;
                double half = std::sqrt(outer * outer - dyMin * dyMin);
                int c0 = std::max(static_cast<int>((p.x - half - originX_) / cell_), 0);
                int c1 = std::min(static_cast<int>((p.x + half - originX_) / cell_), columns_ - 1);
                int i0 = 1, i1 = 0;  // no inside cell unless the row is near enough
                double dyMax = std::max(std::fabs(p.y - top), std::fabs(p.y - bottom));
                if (inner > 0 && dyMax <= inner) {
                    double halfIn = std::sqrt(inner * inner - dyMax * dyMax);
                    i0 = static_cast<int>(std::ceil((p.x - halfIn - originX_) / cell_));
                    i1 = static_cast<int>(std::floor((p.x + halfIn - originX_) / cell_)) - 1;
                }
                visit(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_), c0, c1, i0, i1);
            }
        };
        for (const cv::Point2f& p : points_) {
            forEachRow(p, [&](std::size_t rowStart, int c0, int c1, int i0, int i1) {
                for (int col = c0; col <= c1; ++col) {
                    std::uint8_t& state = state_[rowStart + static_cast<std::size_t>(col)];
                    if (col >= i0 && col <= i1) {
                        state = kInside;
                    } else if (state == kOutside) {
                        state = kMixed;
                    }
                }
            });
        }
        auto forEachMixed = [&](const cv::Point2f& p, auto&& visit) {
            forEachRow(p, [&](std::size_t rowStart, int c0, int c1, int, int) {
                for (int col = c0; col <= c1; ++col) {
                    std::size_t index = rowStart + static_cast<std::size_t>(col);
                    if (state_[index] == kMixed) visit(index);
                }
            });
        };
        for (const cv::Point2f& p : points_) forEachMixed(p, [&](std::size_t index) { ++counts[index + 1]; });
        for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        starts_ = counts;
        candidates_.resize(static_cast<std::size_t>(counts.back()));
        for (std::size_t i = 0; i < points_.size(); ++i) {
            forEachMixed(points_[i], [&](std::size_t index) { candidates_[static_cast<std::size_t>(counts[index]++)] = static_cast<int>(i); });
        }
        return true;
    }

    // Whether any point lies within the radius of k, as the plain scan decides it.
    bool AnyWithin(const cv::Point2f& k, float r2) const {
        // Non-finite coordinates fail these comparisons too.
        double fx = (k.x - originX_) * inverseCell_;
        double fy = (k.y - originY_) * inverseCell_;
        if (!(fx >= 0 && fy >= 0 && fx < columns_ && fy < rows_)) return false;
        std::size_t index = static_cast<std::size_t>(fy) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(fx);
        switch (state_[index]) {
            case kInside:
                return true;
            case kOutside:
                return false;
            default:
                for (int i = starts_[index]; i < starts_[index + 1]; ++i) {
                    if (Within(r2, k, points_[static_cast<std::size_t>(candidates_[static_cast<std::size_t>(i)])])) return true;
                }
                return false;
        }
    }

private:
    enum : std::uint8_t { kOutside, kMixed, kInside };

    double reach_ = 0;
    double cell_ = 1;
    double inverseCell_ = 1;
    double originX_ = 0, originY_ = 0;
    int columns_ = 0, rows_ = 0;
    std::vector<cv::Point2f> points_;
    std::vector<std::uint8_t> state_;
    std::vector<int> starts_;      // per mixed cell, where its candidates begin
    std::vector<int> candidates_;  // indices into points_, cell by cell
};

}  // namespace

std::vector<int> SelectFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                              float radius) {
    CoverageGrid grid;
    if (!grid.Build(points, radius)) return SelectFeaturesByDistance(map, points, radius);
    std::vector<int> selected;
    if (IsEmpty(map)) return selected;
    const float r2 = radius * radius;
    for (std::size_t i = 0; i < map.Keypoints.size(); ++i) {
        if (grid.AnyWithin(map.Keypoints[i].pt, r2)) selected.push_back(static_cast<int>(i));
    }
    return selected;
}

FeatureMap FilterFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                        float radius) {
    return TakeRows(map, SelectFeaturesByDistanceGrid(map, points, radius));
}

}  // namespace engine
