#include "engine/position/nearest_descriptors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <opencv2/core/hal/hal.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMO_HAVE_AVX2_KERNEL 1
#else
#define LUMO_HAVE_AVX2_KERNEL 0
#endif

namespace engine {
namespace {

constexpr int kNeighbours = 2;
constexpr int kLanes = 16;       // train rows side by side in a packed panel
constexpr int kTileRows = 6;     // query rows one kernel call takes (12 accumulators)
constexpr int kBlockPanels = 8;  // panels packed at a time: 128 train rows, 64 KB at 128 columns
// Multiply-adds a stripe of train rows takes at least (about a third of a millisecond): less
// is not worth waking a thread for.
constexpr double kStripeWork = 8e6;
// Rows whose squared norm reaches this are left to the brute-force matcher: their distances
// could overflow.
constexpr float kNormLimit = 1e30f;
// Slack between the squared distance bounds and the distance order: two squared values that
// round to the same distance lie within a few units of roundoff of each other.
constexpr float kSquareRootSlack = 1.0f + 0x1p-18f;

// How far the fast squared distance s - 2 q.t, with s = |q|^2 + |t|^2, may lie from the
// matcher's own float sum of squared differences: each is within about (columns + 3) units of
// roundoff times s of the exact value (Cauchy-Schwarz bounds |q.t| by s / 2 and the true
// squared distance by 2 s), plus the final additions and a little for underflow. The factor
// taken here is twice that and more.
struct ErrorBound {
    float relative;
    float absolute;
    explicit ErrorBound(int columns)
        : relative(static_cast<float>(8.0 * columns + 64.0) * 0x1p-24f),
          absolute(static_cast<float>(columns + 1) * 0x1p-100f) {}
};

struct Bounds {
    float lower;
    float upper;
};

// Computed the same way, step by step, by the vector kernel's filter.
Bounds BoundsOf(float queryNorm, float trainNorm, float dot, const ErrorBound& bound) {
    float s = queryNorm + trainNorm;
    float estimate = s - (dot + dot);
    float error = s * bound.relative + bound.absolute;
    return {estimate - error, estimate + error};
}

float SquaredNorm(const float* row, int columns) {
    float sum = 0;
    for (int k = 0; k < columns; ++k) sum += row[k] * row[k];
    return sum;
}

// The train rows a search runs over: all rows of a matrix, or those of them an index list names,
// in its order (row i of the search is then the matrix's row indices[i]).
class TrainRows {
public:
    TrainRows(const cv::Mat& matrix, const int* indices, int count)
        : matrix_(matrix), indices_(indices), count_(count) {}

    const float* Row(int i) const { return matrix_.ptr<float>(indices_ ? indices_[i] : i); }
    int Count() const { return count_; }
    int Columns() const { return matrix_.cols; }

private:
    const cv::Mat& matrix_;
    const int* indices_;
    int count_;
};

// One query row's search over a stretch of train rows: the two smallest upper bounds seen so far,
// the train rows whose lower bound does not exceed the second of them (the first, when only one
// row is wanted), and the nearest rows measured so far. A row ruled out stays ruled out: the
// bounds only shrink. Rows that the bounds cannot tell apart (equal or nearly equal rows) are
// measured a batch at a time once there are kCandidateLimit of them, so that a query never holds
// more than that many.
class QuerySearch {
public:
    explicit QuerySearch(int wanted) : wanted_(wanted) {}

    float Threshold() const { return threshold_; }

    void Offer(int train, Bounds bounds, const float* query, const TrainRows& rows) {
        if (bounds.lower > threshold_) return;
        if (candidates_.empty()) candidates_.reserve(kFirstCandidates);
        candidates_.push_back({train, bounds.lower});
        Bound(bounds.upper);
        if (candidates_.size() >= kCandidateLimit) {
            Prune();
            if (candidates_.size() >= kCandidateLimit / 2) Measure(query, rows);
        }
    }

    // Measures the candidates left once the stretch is searched.
    void Finish(const float* query, const TrainRows& rows) {
        Prune();
        Measure(query, rows);
        candidates_.shrink_to_fit();
    }

    // Takes in the nearest rows of the same query's search over another stretch.
    void Merge(const QuerySearch& other) {
        for (int slot = 0; slot < wanted_; ++slot) Enter(other.distance_[slot], other.index_[slot]);
    }

    // The matcher's list: the nearest rows, nearest first.
    std::vector<cv::DMatch> List(int queryIndex) const {
        std::vector<cv::DMatch> list;
        for (int slot = 0; slot < wanted_ && index_[slot] != kNoRow; ++slot) {
            list.emplace_back(queryIndex, index_[slot], 0, distance_[slot]);
        }
        return list;
    }

private:
    struct Candidate {
        int train;
        float lower;
    };
    static constexpr std::size_t kFirstCandidates = 8;
    static constexpr std::size_t kCandidateLimit = 64;
    static constexpr int kNoRow = std::numeric_limits<int>::max();

    void Bound(float upper) {
        if (!(upper < upper_[wanted_ - 1])) return;
        int slot = wanted_ - 1;
        while (slot > 0 && upper_[slot - 1] > upper) {
            upper_[slot] = upper_[slot - 1];
            --slot;
        }
        upper_[slot] = upper;
        threshold_ = upper_[wanted_ - 1] * kSquareRootSlack;
    }

    void Prune() {
        std::erase_if(candidates_, [&](const Candidate& c) { return c.lower > threshold_; });
    }

    // The candidates measured with the matcher's own kernel, then dropped.
    void Measure(const float* query, const TrainRows& rows) {
        for (const Candidate& c : candidates_) {
            Enter(std::sqrt(cv::hal::normL2Sqr_(query, rows.Row(c.train), rows.Columns())),
                  c.train);
        }
        candidates_.clear();
    }

    // Ranks a measured row as the matcher ranks them: by distance, equal distances in train
    // order (the matcher takes rows in order and lets one in only when strictly nearer).
    void Enter(float distance, int train) {
        auto before = [](float d1, int i1, float d2, int i2) {
            return d1 < d2 || (d1 == d2 && i1 < i2);
        };
        if (train == kNoRow ||
            !before(distance, train, distance_[wanted_ - 1], index_[wanted_ - 1]))
            return;
        int slot = wanted_ - 1;
        while (slot > 0 && before(distance, train, distance_[slot - 1], index_[slot - 1])) {
            distance_[slot] = distance_[slot - 1];
            index_[slot] = index_[slot - 1];
            --slot;
        }
        distance_[slot] = distance;
        index_[slot] = train;
    }

    int wanted_;
    float upper_[kNeighbours] = {FLT_MAX, FLT_MAX};
    float threshold_ = std::numeric_limits<float>::infinity();
    std::vector<Candidate> candidates_;  // ascending train index
    float distance_[kNeighbours] = {FLT_MAX, FLT_MAX};
    int index_[kNeighbours] = {kNoRow, kNoRow};
};

// Up to kLanes train rows, transposed so that column k of all of them lies together:
// panel[k * kLanes + lane], with their squared norms. Missing rows read as `zeros`.
void PackPanel(const TrainRows& train, int first, int count, const float* zeros, float* panel,
               float* norms) {
    const float* rows[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        rows[lane] = lane < count ? train.Row(first + lane) : zeros;
    }
    float sums[kLanes] = {};
    for (int k = 0; k < train.Columns(); ++k, panel += kLanes) {
        float column[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) column[lane] = rows[lane][k];
        for (int lane = 0; lane < kLanes; ++lane) sums[lane] += column[lane] * column[lane];
        std::copy_n(column, kLanes, panel);
    }
    std::copy_n(sums, kLanes, norms);
}

// Up to kTileRows query rows against one panel: their dot products (dots[row * kLanes + lane])
// and, per row, the lanes whose lower bound does not exceed the row's threshold.
struct Tile {
    const float* rows[kTileRows];
    const float* rowNorms;
    float thresholds[kTileRows];
    int rowCount;
    const float* panel;
    const float* panelNorms;
    std::uint32_t validLanes;
    int columns;
    ErrorBound bound;
};

using TileKernel = void (*)(const Tile&, float* dots, std::uint32_t* lanes);

void TilePortable(const Tile& tile, float* dots, std::uint32_t* lanes) {
    for (int r = 0; r < tile.rowCount; ++r) {
        lanes[r] = 0;
        for (int lane = 0; lane < kLanes; ++lane) {
            float dot = 0;
            for (int k = 0; k < tile.columns; ++k)
                dot += tile.rows[r][k] * tile.panel[k * kLanes + lane];
            dots[r * kLanes + lane] = dot;
            if (BoundsOf(tile.rowNorms[r], tile.panelNorms[lane], dot, tile.bound).lower <=
                tile.thresholds[r]) {
                lanes[r] |= 1u << lane;
            }
        }
        lanes[r] &= tile.validLanes;
    }
}

#if LUMO_HAVE_AVX2_KERNEL
// Rows x 16 dot products held in 2 x Rows registers over the whole width, then the same filter
// as BoundsOf on eight lanes at a time.
template <int Rows>
__attribute__((target("avx2,fma"))) void TileAvx2(const Tile& tile, float* dots,
                                                  std::uint32_t* lanes) {
    const float* rows[Rows];
    __m256 low[Rows], high[Rows];  // lanes 0-7 and 8-15
#pragma GCC unroll 6
    for (int r = 0; r < Rows; ++r) {
        rows[r] = tile.rows[r];
        low[r] = high[r] = _mm256_setzero_ps();
    }
    const float* column = tile.panel;
    for (int k = 0, columns = tile.columns; k < columns; ++k, column += kLanes) {
        const __m256 trainLow = _mm256_loadu_ps(column), trainHigh = _mm256_loadu_ps(column + 8);
#pragma GCC unroll 6
        for (int r = 0; r < Rows; ++r) {
            const __m256 q = _mm256_broadcast_ss(rows[r] + k);
            low[r] = _mm256_fmadd_ps(q, trainLow, low[r]);
            high[r] = _mm256_fmadd_ps(q, trainHigh, high[r]);
        }
    }
    const __m256 relative = _mm256_set1_ps(tile.bound.relative),
                 absolute = _mm256_set1_ps(tile.bound.absolute);
    const __m256 normsLow = _mm256_loadu_ps(tile.panelNorms),
                 normsHigh = _mm256_loadu_ps(tile.panelNorms + 8);
#pragma GCC unroll 6
    for (int r = 0; r < Rows; ++r) {
        const __m256 queryNorm = _mm256_set1_ps(tile.rowNorms[r]),
                     threshold = _mm256_set1_ps(tile.thresholds[r]);
        _mm256_storeu_ps(dots + r * kLanes, low[r]);
        _mm256_storeu_ps(dots + r * kLanes + 8, high[r]);
        const __m256 sLow = _mm256_add_ps(queryNorm, normsLow),
                     sHigh = _mm256_add_ps(queryNorm, normsHigh);
        const __m256 lowerLow =
            _mm256_sub_ps(_mm256_sub_ps(sLow, _mm256_add_ps(low[r], low[r])),
                          _mm256_add_ps(_mm256_mul_ps(sLow, relative), absolute));
        const __m256 lowerHigh =
            _mm256_sub_ps(_mm256_sub_ps(sHigh, _mm256_add_ps(high[r], high[r])),
                          _mm256_add_ps(_mm256_mul_ps(sHigh, relative), absolute));
        const auto belowLow = static_cast<std::uint32_t>(
            _mm256_movemask_ps(_mm256_cmp_ps(lowerLow, threshold, _CMP_LE_OQ)));
        const auto belowHigh = static_cast<std::uint32_t>(
            _mm256_movemask_ps(_mm256_cmp_ps(lowerHigh, threshold, _CMP_LE_OQ)));
        lanes[r] = (belowLow | belowHigh << 8) & tile.validLanes;
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

TileKernel ChooseKernel(DistanceKernel kernel, int rows) {
#if LUMO_HAVE_AVX2_KERNEL
    if (kernel == DistanceKernel::Fastest && HasAvx2()) {
        static constexpr TileKernel kAvx2[kTileRows] = {TileAvx2<1>, TileAvx2<2>, TileAvx2<3>,
                                                        TileAvx2<4>, TileAvx2<5>, TileAvx2<6>};
        return kAvx2[rows - 1];
    }
#endif
    (void)kernel;
    (void)rows;
    return TilePortable;
}

bool InRange(const std::vector<float>& norms) {
    return std::all_of(norms.begin(), norms.end(), [](float n) { return n < kNormLimit; });
}

// Every query row against the train rows [first, last), into the queries' searches. False when
// a train row's squared norm is out of range: the whole search is then left to the brute-force
// matcher.
bool SearchTrainRows(const cv::Mat& query, const TrainRows& train,
                     const std::vector<float>& queryNorms, int first, int last,
                     DistanceKernel kernel, std::vector<QuerySearch>& searches) {
    const int queries = query.rows, columns = train.Columns();
    const ErrorBound bound(columns);
    const auto panelSize = static_cast<std::size_t>(columns) * kLanes;
    std::vector<float> panels(panelSize * kBlockPanels),
        panelNorms(static_cast<std::size_t>(kLanes) * kBlockPanels),
        zeros(static_cast<std::size_t>(columns));
    float dots[kTileRows * kLanes];
    std::uint32_t lanes[kTileRows];

    for (int blockStart = first; blockStart < last; blockStart += kLanes * kBlockPanels) {
        const int blockPanels = std::min(kBlockPanels, (last - blockStart + kLanes - 1) / kLanes);
        for (int p = 0; p < blockPanels; ++p) {
            const int panelStart = blockStart + p * kLanes;
            PackPanel(train, panelStart, std::min(kLanes, last - panelStart), zeros.data(),
                      &panels[panelSize * static_cast<std::size_t>(p)],
                      &panelNorms[static_cast<std::size_t>(kLanes * p)]);
        }
        if (!InRange(panelNorms)) return false;

        for (int tileStart = 0; tileStart < queries; tileStart += kTileRows) {
            QuerySearch* tileSearches = &searches[static_cast<std::size_t>(tileStart)];
            Tile tile{{},      &queryNorms[static_cast<std::size_t>(tileStart)],
                      {},      std::min(kTileRows, queries - tileStart),
                      nullptr, nullptr,
                      0,       columns,
                      bound};
            for (int r = 0; r < tile.rowCount; ++r) tile.rows[r] = query.ptr<float>(tileStart + r);
            const TileKernel run = ChooseKernel(kernel, tile.rowCount);
            for (int p = 0; p < blockPanels; ++p) {
                const int panelStart = blockStart + p * kLanes;
                const int count = std::min(kLanes, last - panelStart);
                tile.panel = &panels[panelSize * static_cast<std::size_t>(p)];
                tile.panelNorms = &panelNorms[static_cast<std::size_t>(kLanes * p)];
                tile.validLanes = count == kLanes ? 0xFFFFu : (1u << count) - 1;
                for (int r = 0; r < tile.rowCount; ++r)
                    tile.thresholds[r] = tileSearches[r].Threshold();
                run(tile, dots, lanes);
                for (int r = 0; r < tile.rowCount; ++r) {
                    for (std::uint32_t rest = lanes[r]; rest != 0; rest &= rest - 1) {
                        const int lane = std::countr_zero(rest);
                        tileSearches[r].Offer(panelStart + lane,
                                              BoundsOf(tile.rowNorms[r], tile.panelNorms[lane],
                                                       dots[r * kLanes + lane], bound),
                                              tile.rows[r], train);
                    }
                }
            }
        }
    }
    for (int i = 0; i < queries; ++i)
        searches[static_cast<std::size_t>(i)].Finish(query.ptr<float>(i), train);
    return true;
}

}  // namespace

std::vector<std::vector<cv::DMatch>> TwoNearestBruteForce(const cv::Mat& query,
                                                          const cv::Mat& train) {
    std::vector<std::vector<cv::DMatch>> lists;
    cv::BFMatcher matcher(cv::NORM_L2, false);
    matcher.knnMatch(query, train, lists, kNeighbours, cv::noArray(), false);
    return lists;
}

namespace {

// The lists, or nothing when a squared norm is out of range: the set is then the matcher's.
std::optional<std::vector<std::vector<cv::DMatch>>> Search(const cv::Mat& query,
                                                           const TrainRows& train,
                                                           DistanceKernel kernel) {
    const int queries = query.rows;
    std::vector<std::vector<cv::DMatch>> lists(static_cast<std::size_t>(queries));
    std::vector<float> queryNorms(static_cast<std::size_t>(queries));
    for (int i = 0; i < queries; ++i)
        queryNorms[static_cast<std::size_t>(i)] = SquaredNorm(query.ptr<float>(i), query.cols);
    if (!InRange(queryNorms)) return std::nullopt;

    // Stripes of whole panels of train rows, each with enough work to be worth a thread's
    // wake-up; each measures its own candidates, and their nearest rows are merged at the end.
    const int trains = train.Count(), panels = (trains + kLanes - 1) / kLanes;
    const double work = static_cast<double>(queries) * trains * train.Columns();
    const int stripes = static_cast<int>(std::clamp(
        work / kStripeWork, 1.0, static_cast<double>(std::min(panels, cv::getNumThreads()))));
    const QuerySearch empty(std::min(kNeighbours, trains));
    std::vector<std::vector<QuerySearch>> searches(
        static_cast<std::size_t>(stripes),
        std::vector<QuerySearch>(static_cast<std::size_t>(queries), empty));
    std::atomic<bool> inRange{true};
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& range) {
            for (int stripe = range.start; stripe < range.end; ++stripe) {
                const int first = panels * stripe / stripes * kLanes;
                const int last = std::min(trains, panels * (stripe + 1) / stripes * kLanes);
                if (!SearchTrainRows(query, train, queryNorms, first, last, kernel,
                                     searches[static_cast<std::size_t>(stripe)])) {
                    inRange = false;
                }
            }
        },
        stripes);
    if (!inRange) return std::nullopt;

    for (std::size_t i = 0; i < lists.size(); ++i) {
        QuerySearch& search = searches[0][i];
        for (std::size_t stripe = 1; stripe < searches.size(); ++stripe)
            search.Merge(searches[stripe][i]);
        lists[i] = search.List(static_cast<int>(i));
    }
    return lists;
}

bool Searchable(const cv::Mat& query, const cv::Mat& train) {
    return query.type() == CV_32FC1 && train.type() == CV_32FC1 && query.cols == train.cols &&
           query.cols != 0;
}

}  // namespace

std::vector<std::vector<cv::DMatch>> TwoNearest(const cv::Mat& query, const cv::Mat& train,
                                                DistanceKernel kernel) {
    if (!Searchable(query, train)) return TwoNearestBruteForce(query, train);
    if (query.rows == 0 || train.rows == 0) {
        return std::vector<std::vector<cv::DMatch>>(static_cast<std::size_t>(query.rows));
    }
    auto lists = Search(query, TrainRows(train, nullptr, train.rows), kernel);
    if (!lists) return TwoNearestBruteForce(query, train);
    return std::move(*lists);
}

std::vector<std::vector<cv::DMatch>> TwoNearest(const cv::Mat& query, const cv::Mat& train,
                                                std::span<const int> rows, DistanceKernel kernel) {
    for (int row : rows) {
        if (row < 0 || row >= train.rows) {
            throw std::out_of_range("descriptor row " + std::to_string(row) + " of " +
                                    std::to_string(train.rows));
        }
    }
    // No rows is an empty train set, which the matcher refuses, as it refuses other sets the
    // search does not take on.
    if (!Searchable(query, train) || rows.empty()) {
        return TwoNearest(query, GatherRows(train, rows), kernel);
    }
    if (query.rows == 0) return {};
    auto lists =
        Search(query, TrainRows(train, rows.data(), static_cast<int>(rows.size())), kernel);
    if (!lists) return TwoNearestBruteForce(query, GatherRows(train, rows));
    return std::move(*lists);
}

cv::Mat GatherRows(const cv::Mat& matrix, std::span<const int> rows) {
    if (rows.empty()) return cv::Mat();
    cv::Mat gathered(static_cast<int>(rows.size()), matrix.cols, matrix.type());
    for (std::size_t i = 0; i < rows.size(); ++i)
        matrix.row(rows[i]).copyTo(gathered.row(static_cast<int>(i)));
    return gathered;
}

}  // namespace engine
