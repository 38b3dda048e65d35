#include "engine/position/feature_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace engine {
namespace {

// The keypoints whose indices are given (ascending), with their descriptor rows. Runs of
// consecutive indices are copied in one piece.
FeatureMap TakeRows(const FeatureMap& map, const std::vector<int>& selected) {
    FeatureMap subset;
    if (selected.empty()) return subset;
    subset.Keypoints.resize(selected.size());
    subset.Descriptors.create(static_cast<int>(selected.size()), map.Descriptors.cols,
                              map.Descriptors.type());
    const std::size_t rowBytes =
        map.Descriptors.elemSize() * static_cast<std::size_t>(map.Descriptors.cols);
    const bool continuous = map.Descriptors.isContinuous();
    for (std::size_t from = 0; from < selected.size();) {
        std::size_t to = from + 1;
        while (to < selected.size() && selected[to] == selected[to - 1] + 1) ++to;
        const auto first = static_cast<std::size_t>(selected[from]), length = to - from;
        std::copy_n(map.Keypoints.begin() + static_cast<std::ptrdiff_t>(first), length,
                    subset.Keypoints.begin() + static_cast<std::ptrdiff_t>(from));
        if (continuous) {
            std::memcpy(subset.Descriptors.ptr(static_cast<int>(from)),
                        map.Descriptors.ptr(selected[from]), length * rowBytes);
        } else {
            for (std::size_t row = from; row < to; ++row) {
                std::memcpy(subset.Descriptors.ptr(static_cast<int>(row)),
                            map.Descriptors.ptr(selected[row]), rowBytes);
            }
        }
        from = to;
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

std::vector<int> SelectFeaturesByDistance(const FeatureMap& map,
                                          std::span<const cv::Point2f> points, float radius) {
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

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, std::span<const cv::Point2f> points,
                                    float radius) {
    return TakeRows(map, SelectFeaturesByDistance(map, points, radius));
}

FeatureMap FilterFeaturesByDistance(const FeatureMap& map, cv::Point2f centre, float radius) {
    return FilterFeaturesByDistance(map, std::span<const cv::Point2f>(&centre, 1), radius);
}

namespace {

// Square cells over the points' surroundings, each known to lie wholly within the radius of one
// point (every keypoint in it is selected), wholly beyond the radius of every point (none is),
// or in between (its keypoints are tested, by the same single-precision test as the plain scan,
// against the points near them). The whole-cell decisions keep a margin of a pixel plus a
// millionth of the coordinates' size, far more than the rounding of the test and of placing a
// keypoint in its cell in single precision, so the selection is the plain scan's.
class CoverageGrid {
public:
    static constexpr double kMaxCoordinate = 1e6;
    static constexpr double kCellsPerRadius = 16;
    static constexpr double kBucketsPerRadius = 4;
    static constexpr double kMaxCells = 1024.0 * 1024;
    static constexpr double kMaxBuckets = 256.0 * 256;
    static constexpr double kMargin = 1.0;
    static constexpr double kRelativeMargin = 1e-6;

    enum : std::uint8_t { kOutside, kMixed, kInside };

    // False when the points or the radius do not suit a grid (non-finite or huge values).
    bool Build(std::span<const cv::Point2f> points, float radius) {
        const double reach = std::fabs(static_cast<double>(radius));
        if (!std::isfinite(reach) || reach > kMaxCoordinate) return false;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        std::vector<cv::Point2f> kept;
        kept.reserve(points.size());
        for (const cv::Point2f& p : points) {
            if (std::isnan(p.x) || std::isnan(p.y)) continue;  // such a point selects nothing
            if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return false;
            minX = std::min(minX, double{p.x});
            minY = std::min(minY, double{p.y});
            maxX = std::max(maxX, double{p.x});
            maxY = std::max(maxY, double{p.y});
            kept.push_back(p);
        }
        if (kept.empty()) return true;

        const double span = std::max(maxX - minX, maxY - minY) + 2 * reach;
        const double largest = std::max({-minX, -minY, maxX, maxY, 0.0});
        const double margin = kMargin + kRelativeMargin * (largest + span + 4 * kMargin);
        const double outer = reach + margin, inner = reach - margin;
        const double extent = span + 2 * margin;
        cell_ = std::max({reach / kCellsPerRadius, 1.0, extent / (std::sqrt(kMaxCells) - 3)});
        inverseCell_ = 1.0 / cell_;
        // One cell of border all round, beyond the reach of every point: keypoints off the grid
        // are classified by the border cell nearest to them.
        originX_ = minX - outer - cell_;
        originY_ = minY - outer - cell_;
        columns_ = static_cast<int>((maxX + outer - originX_) * inverseCell_) + 2;
        rows_ = static_cast<int>((maxY + outer - originY_) * inverseCell_) + 2;
        origin_ = Quad{static_cast<float>(originX_), static_cast<float>(originY_),
                       static_cast<float>(originX_), static_cast<float>(originY_)};
        last_ = Quad{static_cast<float>(columns_ - 1), static_cast<float>(rows_ - 1),
                     static_cast<float>(columns_ - 1), static_cast<float>(rows_ - 1)};
        inverseCellSingle_ = static_cast<float>(inverseCell_);
        outer_ = outer;
        MarkCells(kept, outer, inner);
        BucketPoints(kept, extent);
        return true;
    }

    bool HasPoints() const { return !state_.empty(); }

    // The states of the cells that hold a and b (or of the border cells nearest to them), two
    // keypoints at once in single precision and free of branches, since keypoints come in no
    // spatial order. NaN coordinates land on a border cell.
    std::pair<std::uint8_t, std::uint8_t> StatesOf(const cv::Point2f& a,
                                                   const cv::Point2f& b) const {
        Quad at = (Quad{a.x, a.y, b.x, b.y} - origin_) * inverseCellSingle_;
        at = at > 0.0f ? at : 0.0f;
        at = at < last_ ? at : last_;
        const Cells cell = __builtin_convertvector(at, Cells);
        return {state_[static_cast<std::size_t>(cell[1] * columns_ + cell[0])],
                state_[static_cast<std::size_t>(cell[3] * columns_ + cell[2])]};
    }

    // For a keypoint in a mixed cell: whether any point lies within the radius, by the same
    // test as the plain scan. The points tested are those of the bucket rows within reach, over
    // the columns that the disc of radius + margin around the keypoint spans in each row.
    [[gnu::noinline]] bool AnyWithin(const cv::Point2f& k, float r2) const {
        if (!std::isfinite(k.x) || !std::isfinite(k.y)) return false;  // never within
        const double kx = k.x - originX_, ky = k.y - originY_;
        const int r0 = BucketIndex(ky - outer_, bucketRows_),
                  r1 = BucketIndex(ky + outer_, bucketRows_);
        int hits = 0;
        for (int r = r0; r <= r1; ++r) {
            const double top = r * bucket_, bottom = top + bucket_;
            const double gap = std::max(std::max(top - ky, ky - bottom), 0.0);
            const double halfSquared = outer_ * outer_ - gap * gap;
            if (halfSquared < 0) continue;
            const double half = std::sqrt(halfSquared);
            const std::size_t rowStart =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(bucketColumns_);
            const int from = starts_[rowStart + static_cast<std::size_t>(
                                                    BucketIndex(kx - half, bucketColumns_))];
            const int to =
                starts_[rowStart +
                        static_cast<std::size_t>(BucketIndex(kx + half, bucketColumns_)) + 1];
            // The buckets of a row are contiguous; every point is tested so that the loop
            // vectorises (the test is the plain scan's, lane by lane).
            for (int i = from; i < to; ++i) {
                float dx = k.x - xs_[static_cast<std::size_t>(i)];
                float dy = k.y - ys_[static_cast<std::size_t>(i)];
                hits |= static_cast<int>(r2 >= dx * dx + dy * dy);
            }
        }
        return hits != 0;
    }

private:
    using Quad = float __attribute__((vector_size(16)));
    using Cells = int __attribute__((vector_size(16)));

    // Per point and cell row, the cells its disc of radius + margin reaches (their keypoints may
    // be selected through it) and, among them, those wholly inside its disc of radius - margin
    // (every keypoint there is selected). Each such run of cells is counted into a difference
    // row, so the work is per point and row, not per covered cell.
    void MarkCells(const std::vector<cv::Point2f>& points, double outer, double inner) {
        const std::size_t stride = static_cast<std::size_t>(columns_) + 1;
        std::vector<std::int32_t> reached(static_cast<std::size_t>(rows_) * stride, 0);
        std::vector<std::int32_t> inside(reached.size(), 0);
        const double outer2 = outer * outer, inner2 = inner * inner;
        for (const cv::Point2f& p : points) {
            // From here on coordinates count from the grid's origin and are positive.
            const double px = p.x - originX_, py = p.y - originY_;
            const int r0 = std::max(static_cast<int>((py - outer) * inverseCell_), 0);
            const int r1 = std::min(static_cast<int>((py + outer) * inverseCell_), rows_ - 1);
            for (int r = r0; r <= r1; ++r) {
                const double top = r * cell_, bottom = top + cell_;
                const double dyMin = std::max(std::max(top - py, py - bottom), 0.0);
                const double dyMax = std::max(py - top, bottom - py);
                const double halfSquared = outer2 - dyMin * dyMin;
                if (halfSquared < 0) continue;
                const double half = std::sqrt(halfSquared);
                const int c0 = std::max(static_cast<int>((px - half) * inverseCell_), 0);
                const int c1 = std::min(static_cast<int>((px + half) * inverseCell_), columns_ - 1);
                const std::size_t rowStart = static_cast<std::size_t>(r) * stride;
                ++reached[rowStart + static_cast<std::size_t>(c0)];
                --reached[rowStart + static_cast<std::size_t>(c1) + 1];
                const double halfInSquared = inner2 - dyMax * dyMax;
                if (inner <= 0 || halfInSquared < 0) continue;
                const double halfIn = std::sqrt(halfInSquared);
                // The first and last cells wholly between px - halfIn and px + halfIn (both
                // positive, so truncation rounds down).
                const double left = (px - halfIn) * inverseCell_;
                int i0 = static_cast<int>(left);
                i0 = std::max(i0 + (i0 < left), c0);
                const int i1 = std::min(static_cast<int>((px + halfIn) * inverseCell_) - 1, c1);
                if (i0 > i1) continue;
                ++inside[rowStart + static_cast<std::size_t>(i0)];
                --inside[rowStart + static_cast<std::size_t>(i1) + 1];
            }
        }
        // Inside runs lie within reached ones, so the state is the number of the two counts
        // that are not zero.
        state_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_));
        for (int r = 0; r < rows_; ++r) {
            const std::int32_t* reachedRow = reached.data() + static_cast<std::size_t>(r) * stride;
            const std::int32_t* insideRow = inside.data() + static_cast<std::size_t>(r) * stride;
            std::uint8_t* stateRow =
                state_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
            std::int32_t reachers = 0, coverers = 0;
            for (int c = 0; c < columns_; ++c) {
                reachers += reachedRow[c];
                coverers += insideRow[c];
                stateRow[c] = static_cast<std::uint8_t>((reachers != 0) + (coverers != 0));
            }
        }
    }

    // The points by square buckets, a fraction of the radius wide, row by row.
    void BucketPoints(const std::vector<cv::Point2f>& points, double extent) {
        bucket_ = std::max(outer_ / kBucketsPerRadius,
                           (extent + 2 * cell_) / (std::sqrt(kMaxBuckets) - 2));
        inverseBucket_ = 1.0 / bucket_;
        bucketColumns_ = static_cast<int>((extent + 2 * cell_) * inverseBucket_) + 2;
        bucketRows_ = bucketColumns_;
        std::vector<int> counts(
            static_cast<std::size_t>(bucketColumns_) * static_cast<std::size_t>(bucketRows_) + 1,
            0);
        auto bucketOf = [&](const cv::Point2f& p) {
            return static_cast<std::size_t>(BucketIndex(p.y - originY_, bucketRows_)) *
                       static_cast<std::size_t>(bucketColumns_) +
                   static_cast<std::size_t>(BucketIndex(p.x - originX_, bucketColumns_));
        };
        for (const cv::Point2f& p : points) ++counts[bucketOf(p) + 1];
        for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        starts_ = counts;
        xs_.resize(points.size());
        ys_.resize(points.size());
        for (const cv::Point2f& p : points) {
            auto at = static_cast<std::size_t>(counts[bucketOf(p)]++);
            xs_[at] = p.x;
            ys_[at] = p.y;
        }
    }

    // The bucket column or row that holds an offset from the origin, kept on the grid.
    int BucketIndex(double offset, int count) const {
        return static_cast<int>(
            std::clamp(offset * inverseBucket_, 0.0, static_cast<double>(count - 1)));
    }

    double cell_ = 1, inverseCell_ = 1;
    double originX_ = 0, originY_ = 0;
    int columns_ = 0, rows_ = 0;
    Quad origin_{}, last_{};
    float inverseCellSingle_ = 1;
    double outer_ = 0;
    std::vector<std::uint8_t> state_;  // per cell
    double bucket_ = 1, inverseBucket_ = 1;
    int bucketColumns_ = 0, bucketRows_ = 0;
    std::vector<int> starts_;     // per bucket, where its points begin in xs_ and ys_
    std::vector<float> xs_, ys_;  // the points, bucket by bucket
};

}  // namespace

std::vector<int> SelectFeaturesByDistanceGrid(const FeatureMap& map,
                                              std::span<const cv::Point2f> points, float radius) {
    if (IsEmpty(map)) return {};
    CoverageGrid grid;
    if (!grid.Build(points, radius)) return SelectFeaturesByDistance(map, points, radius);
    if (!grid.HasPoints()) return {};
    const float r2 = radius * radius;
    const std::vector<cv::KeyPoint>& keypoints = map.Keypoints;
    const std::size_t n = keypoints.size();
    // One pass in map order: keypoints in inside cells are kept without a branch (the index is
    // written at the end and the count moves on or not); those in mixed cells, few, are tested.
    std::unique_ptr<int[]> kept(new int[n]);
    std::size_t count = 0;
    auto take = [&](std::size_t i, std::uint8_t state) {
        kept[count] = static_cast<int>(i);
        count += state == CoverageGrid::kInside;
        if (state == CoverageGrid::kMixed && grid.AnyWithin(keypoints[i].pt, r2)) ++count;
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        auto [first, second] = grid.StatesOf(keypoints[i].pt, keypoints[i + 1].pt);
        take(i, first);
        take(i + 1, second);
    }
    if (i < n) take(i, grid.StatesOf(keypoints[i].pt, keypoints[i].pt).first);
    return std::vector<int>(kept.get(), kept.get() + count);
}

FeatureMap FilterFeaturesByDistanceGrid(const FeatureMap& map, std::span<const cv::Point2f> points,
                                        float radius) {
    return TakeRows(map, SelectFeaturesByDistanceGrid(map, points, radius));
}

}  // namespace engine
