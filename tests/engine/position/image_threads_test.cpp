/*
 * Checks that UseSleepingImageThreads fixes OpenCV's thread count on its first call, and that
 * loops run through cv::parallel_for_ then behave: each index runs once, several threads take
 * part, nested and concurrent loops finish, exceptions reach the caller, and SIFT gives the same
 * result as on one thread. The suite's setup asks for three threads before the first test. The
 * count is shared by the whole process, so a test that changes it with cv::setNumThreads sets it
 * back to 3 before it ends.
 */
#include "engine/position/image_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/position/radar_matching.h"
#include "tests/engine/synthetic_world.h"

namespace engine {
namespace {

// Limits a request to the range from 1 to the number of hardware threads: 3 becomes 2 on a machine
// with two. hardware_concurrency may return 0 when the number is unknown, and std::clamp needs an
// upper bound no lower than the lower one, hence the inner max.
int Expected(int threads) {
    return std::clamp(threads, 1,
                      std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

class ImageThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseSleepingImageThreads(3); }
};

TEST_F(ImageThreads, TheFirstCallSetsTheCountForGood) {
    EXPECT_EQ(cv::getNumThreads(), Expected(3));
    UseSleepingImageThreads(8);
    EXPECT_EQ(cv::getNumThreads(), Expected(3));
}

// Runs a loop whose chunks wait until a second thread has taken one (for 10 s at the most, in
// all): the pool's workers do wake up for it. Each index must run once.
void ExpectEveryIndexOnceOnSeveralThreads() {
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    cv::parallel_for_(cv::Range(0, 1000), [&](const cv::Range& range) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // The lock is taken anew on each pass and released at its end, so a waiting chunk does not
        // keep another thread from entering its id.
        while (std::chrono::steady_clock::now() < deadline) {
            std::lock_guard lock(mutex);
            if (threads.size() >= 2) break;
        }
        for (int i = range.start; i < range.end; ++i) ++runs[static_cast<std::size_t>(i)];
    });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(),
                            [](const std::atomic<int>& r) { return r.load() == 1; }));
    EXPECT_GE(threads.size(), 2u);
}

TEST_F(ImageThreads, EveryIndexRunsOnceAndTheWorkersTakePart) {
    if (Expected(3) < 2) GTEST_SKIP() << "a single processor: nothing runs beside the caller";
    ExpectEveryIndexOnceOnSeveralThreads();
    // Workers made anew take part in a loop published before they first run.
    cv::setNumThreads(1);
    cv::setNumThreads(3);
    ExpectEveryIndexOnceOnSeveralThreads();
}

TEST_F(ImageThreads, LoopsFromSeveralThreadsAndNestedLoopsAllComplete) {
    std::atomic<long> total{0};
    auto loops = [&] {
        for (int n = 0; n < 200; ++n) {
            cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range& outer) {
                for (int i = outer.start; i < outer.end; ++i) {
                    // However the inner loop is split, the sizes of its ranges add up to 4.
                    cv::parallel_for_(cv::Range(0, 4),
                                      [&](const cv::Range& inner) { total += inner.size(); });
                }
            });
        }
    };
    std::thread other(loops);
    loops();
    other.join();
    // 2 threads x 200 loops x 64 outer indices x 4 inner ones make 102400; a lost or repeated
    // chunk would change the sum.
    EXPECT_EQ(total.load(), 2L * 200 * 64 * 4);
}

TEST_F(ImageThreads, AFailureInsideALoopReachesTheCaller) {
    EXPECT_ANY_THROW(cv::parallel_for_(cv::Range(0, 100), [](const cv::Range& range) {
        // Ranges are half open, so exactly one chunk holds index 50 however the loop is split.
        if (range.start <= 50 && 50 < range.end) throw std::runtime_error("task 50 failed");
    }));
    // A second loop shows that the pool still works after the exception.
    std::atomic<int> after{0};
    cv::parallel_for_(cv::Range(0, 100), [&](const cv::Range& range) { after += range.size(); });
    EXPECT_EQ(after.load(), 100);
}

TEST_F(ImageThreads, SiftFindsWhatItFindsOnOneThread) {
    const cv::Mat radar =
        testing::RenderRadar(testing::SharedWorld().Map, testing::SharedWorld().Loop[0], 242);
    const cv::Mat mask = MakeMatchMask(242);
    cv::Ptr<cv::SIFT> detector = MakeRadarDetector();
    std::vector<cv::KeyPoint> pooled, alone;
    cv::Mat pooledDescriptors, aloneDescriptors;
    detector->detectAndCompute(radar, mask, pooled, pooledDescriptors);
    cv::setNumThreads(1);
    detector->detectAndCompute(radar, mask, alone, aloneDescriptors);
    cv::setNumThreads(3);
    EXPECT_EQ(cv::getNumThreads(), Expected(3));

    ASSERT_EQ(pooled.size(), alone.size());
    ASSERT_GT(pooled.size(), 100u);
    for (std::size_t i = 0; i < pooled.size(); ++i) {
        EXPECT_EQ(pooled[i].pt, alone[i].pt) << i;
        EXPECT_EQ(pooled[i].size, alone[i].size) << i;
    }
    // The largest absolute difference is 0 only if every value agrees, row by row.
    EXPECT_EQ(cv::norm(pooledDescriptors, aloneDescriptors, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace engine
