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
// or in between (its keypoints are tested, by the same single-precision test as the plain scan,
// against the points of the coarse buckets around them). The whole-cell decisions keep a margin
// of one pixel, far more than the rounding of the test at the coordinates allowed here, so the
// selection is the plain scan's.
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
        cell_ = std::max(reach_ / 16.0, 1.0);
        double extent = std::max(maxX - minX, maxY - minY) + 2 * reach;
        if ((extent / cell_ + 3) * (extent / cell_ + 3) > kMaxCells) cell_ = extent / (std::sqrt(kMaxCells) - 3);
        inverseCell_ = 1.0 / cell_;
        originX_ = minX - reach - cell_;
        originY_ = minY - reach - cell_;
        columns_ = static_cast<int>((maxX + reach - originX_) / cell_) + 2;
        rows_ = static_cast<int>((maxY + reach - originY_) / cell_) + 2;
        const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
        state_.assign(cells, kOutside);

        // Per point and cell row, the cells its disc of radius + margin reaches (their keypoints
        // may be selected through it) and, among them, those wholly inside its disc of radius -
        // margin (every keypoint there is selected).
        struct Span {
            int point;
            std::size_t rowStart;
            int c0, c1;  // reached
            int i0, i1;  // inside (empty when i0 > i1)
        };
        std::vector<Span> spans;
        const double outer = reach_ + kMargin, inner = reach_ - kMargin;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const cv::Point2f& p = points_[i];
            int r0 = std::max(static_cast<int>((p.y - outer - originY_) * inverseCell_), 0);
            int r1 = std::min(static_cast<int>((p.y + outer - originY_) * inverseCell_), rows_ - 1);
            for (int r = r0; r <= r1; ++r) {
                double top = originY_ + r * cell_, bottom = top + cell_;
                double dyMin = std::max({top - p.y, 0.0, p.y - bottom});
                if (dyMin > outer) continue;
                double half = std::sqrt(outer * outer - dyMin * dyMin);
                Span span{static_cast<int>(i), static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_),
                          std::max(static_cast<int>((p.x - half - originX_) * inverseCell_), 0),
                          std::min(static_cast<int>((p.x + half - originX_) * inverseCell_), columns_ - 1), 1, 0};
                double dyMax = std::max(std::fabs(p.y - top), std::fabs(p.y - bottom));
                if (inner > 0 && dyMax <= inner) {
                    double halfIn = std::sqrt(inner * inner - dyMax * dyMax);
                    span.i0 = std::max(static_cast<int>(std::ceil((p.x - halfIn - originX_) * inverseCell_)), span.c0);
                    span.i1 = std::min(static_cast<int>(std::floor((p.x + halfIn - originX_) * inverseCell_)) - 1, span.c1);
                }
                spans.push_back(span);
            }
        }
        for (const Span& span : spans) {
            if (span.i0 <= span.i1) {
                std::fill(state_.begin() + static_cast<std::ptrdiff_t>(span.rowStart) + span.i0,
                          state_.begin() + static_cast<std::ptrdiff_t>(span.rowStart) + span.i1 + 1, kInside);
            }
            auto markMixed = [&](int from, int to) {
                for (int col = from; col <= to; ++col) {
                    std::uint8_t& state = state_[span.rowStart + static_cast<std::size_t>(col)];
                    if (state == kOutside) state = kMixed;
                }
            };
            if (span.i0 > span.i1) {
                markMixed(span.c0, span.c1);
            } else {
                markMixed(span.c0, span.i0 - 1);
                markMixed(span.i1 + 1, span.c1);
            }
        }

        // The points by coarse buckets as wide as radius + margin: a point that reaches a
        // keypoint lies in the keypoint's bucket or one of the eight around it.
        bucket_ = std::max(outer, extent / (std::sqrt(kMaxCells) - 3));
        inverseBucket_ = 1.0 / bucket_;
        bucketColumns_ = static_cast<int>((maxX + reach - originX_) * inverseBucket_) + 2;
        bucketRows_ = static_cast<int>((maxY + reach - originY_) * inverseBucket_) + 2;
        std::vector<int> counts(static_cast<std::size_t>(bucketColumns_) * static_cast<std::size_t>(bucketRows_) + 1, 0);
        auto bucketOf = [&](const cv::Point2f& p) {
            return static_cast<std::size_t>((p.y - originY_) * inverseBucket_) * static_cast<std::size_t>(bucketColumns_) +
                   static_cast<std::size_t>((p.x - originX_) * inverseBucket_);
        };
        for (const cv::Point2f& p : points_) ++counts[bucketOf(p) + 1];
        for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        starts_ = counts;
        bucketed_.resize(points_.size());
        for (const cv::Point2f& p : points_) bucketed_[static_cast<std::size_t>(counts[bucketOf(p)]++)] = p;
        return true;
    }

    enum : std::uint8_t { kOutside, kMixed, kInside };

    // The state of the cell that holds k: inside, outside or mixed (outside off the grid and
    // for non-finite coordinates). Free of branches, since keypoints come in no spatial order.
    std::uint8_t StateOf(const cv::Point2f& k) const {
        double fx = (k.x - originX_) * inverseCell_;
        double fy = (k.y - originY_) * inverseCell_;
        bool on = (fx >= 0) & (fy >= 0) & (fx < columns_) & (fy < rows_);
        fx = on ? fx : 0;
        fy = on ? fy : 0;
        std::size_t index = static_cast<std::size_t>(fy) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(fx);
        return static_cast<std::uint8_t>(state_.empty() ? kOutside : state_[index] * on);
    }

    // For a keypoint in a mixed cell: whether any point lies within the radius, by the same
    // test as the plain scan.
    bool AnyBucketedWithin(const cv::Point2f& k, float r2) const {
        auto col = static_cast<int>((k.x - originX_) * inverseBucket_);
        auto row = static_cast<int>((k.y - originY_) * inverseBucket_);
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, bucketRows_ - 1); ++r) {
            for (int c = std::max(col - 1, 0); c <= std::min(col + 1, bucketColumns_ - 1); ++c) {
                std::size_t bucket = static_cast<std::size_t>(r) * static_cast<std::size_t>(bucketColumns_) + static_cast<std::size_t>(c);
                for (int i = starts_[bucket]; i < starts_[bucket + 1]; ++i) {
                    if (Within(r2, k, bucketed_[static_cast<std::size_t>(i)])) return true;
                }
            }
        }
        return false;
    }

private:
    double reach_ = 0;
    double cell_ = 1;
    double inverseCell_ = 1;
    double originX_ = 0, originY_ = 0;
    int columns_ = 0, rows_ = 0;
    std::vector<cv::Point2f> points_;
    std::vector<std::uint8_t> state_;  // per cell
    double bucket_ = 1, inverseBucket_ = 1;
    int bucketColumns_ = 0, bucketRows_ = 0;
    std::vector<int> starts_;              // per bucket, where its points begin in bucketed_
    std::vector<cv::Point2f> bucketed_;    // the points, bucket by bucket
};

}  // namespace

std::vector<int> SelectFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                              float radius) {
    CoverageGrid grid;
    if (!grid.Build(points, radius)) return SelectFeaturesByDistance(map, points, radius);
    std::vector<int> selected;
    if (IsEmpty(map)) return selected;
    const float r2 = radius * radius;
    const std::size_t n = map.Keypoints.size();
    // Keypoints in inside cells are selected; those in mixed cells are tested; both lists stay
    // in map order and are merged at the end.
    std::vector<int> inside(n), mixed(n);
    std::size_t insideCount = 0, mixedCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t state = grid.StateOf(map.Keypoints[i].pt);
        inside[insideCount] = static_cast<int>(i);
        insideCount += state == CoverageGrid::kInside;
        mixed[mixedCount] = static_cast<int>(i);
        mixedCount += state == CoverageGrid::kMixed;
    }
    std::size_t tested = 0;
    for (std::size_t j = 0; j < mixedCount; ++j) {
        int i = mixed[j];
        if (grid.AnyBucketedWithin(map.Keypoints[static_cast<std::size_t>(i)].pt, r2)) mixed[tested++] = i;
    }
    selected.resize(insideCount + tested);
    std::merge(inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(insideCount), mixed.begin(),
               mixed.begin() + static_cast<std::ptrdiff_t>(tested), selected.begin());
    return selected;
}

FeatureMap FilterFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                        float radius) {
    return TakeRows(map, SelectFeaturesByDistanceGrid(map, points, radius));
}

}  // namespace engine
