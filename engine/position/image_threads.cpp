#include "engine/position/image_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <thread>
#include <vector>

namespace engine {
namespace {

int UsableThreads(int threads) {
    return std::clamp(threads, 1,
                      std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Polls `done` for at most `budget`; whether it came true.
template <typename Condition>
bool SpinUntil(std::chrono::microseconds budget, Condition done) {
    if (done()) return true;
    const auto until = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            Relax();
        }
    }
    return done();
}

// A loop's tasks are taken a few at a time by the calling thread and by every worker that
// joins in time; the caller returns once every worker that joined the loop has left it. Between
// loops a worker polls for the next one for `spin`, then sleeps on a condition variable.
class SleepingPool final : public cv::parallel::ParallelForAPI {
public:
    SleepingPool(int threads, std::chrono::microseconds spin) : spin_(spin) { Start(threads); }
    ~SleepingPool() override { Stop(); }

    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        // OpenCV runs loops started inside a loop on their own thread; a loop that arrives while
        // another thread's loop runs does the same here.
        std::unique_lock running(running_, std::try_to_lock);
        if (!running || workers_.empty() || tasks <= 1) {
            if (tasks > 0) body(0, tasks, data);
            return;
        }
        Loop loop{body, data, tasks, std::max(1, tasks / (kChunksPerThread * threads_.load()))};
        bool anyoneAsleep = false;
        {
            std::lock_guard lock(mutex_);
            loop_ = &loop;
            generation_.fetch_add(1, std::memory_order_release);
            anyoneAsleep = asleep_ > 0;
        }
        if (anyoneAsleep) wake_.notify_all();
        Work(loop);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;  // nobody joins any more
        }
        if (!SpinUntil(spin_, [&] { return joined_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock lock(mutex_);
            left_.wait(lock, [&] { return joined_.load() == 0; });
        }
        if (loop.failure) std::rethrow_exception(loop.failure);
    }

    int getThreadNum() const override { return threadIndex_; }
    int getNumThreads() const override { return threads_.load(); }
    int setNumThreads(int threads) override {
        std::lock_guard running(running_);
        if (UsableThreads(threads) != threads_.load()) {
            Stop();
            Start(threads);
        }
        return threads_.load();
    }
    const char* getName() const override { return "sleeping pool"; }

private:
    static constexpr int kChunksPerThread = 4;

    struct Loop {
        Loop(FN_parallel_for_body_cb_t loopBody, void* loopData, int taskCount, int chunkSize)
            : body(loopBody), data(loopData), tasks(taskCount), chunk(chunkSize) {}
        FN_parallel_for_body_cb_t body;
        void* data;
        int tasks;
        int chunk;
        std::atomic<int> next{0};
        std::mutex failureMutex;
        std::exception_ptr failure;
    };

    void Start(int threads) {
        stopping_ = false;
        threads_.store(UsableThreads(threads));
        // A worker may start running after the first loop was published: it counts loops from
        // the generation of its creation, not of its start.
        const std::uint64_t created = generation_.load();
        for (int i = 1; i < threads_.load(); ++i) {
            workers_.emplace_back([this, i, created] {
                threadIndex_ = i;
                Serve(created);
            });
        }
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    static void Work(Loop& loop) {
        for (;;) {
            const int first = loop.next.fetch_add(loop.chunk, std::memory_order_relaxed);
            if (first >= loop.tasks) return;
            try {
                loop.body(first, std::min(first + loop.chunk, loop.tasks), loop.data);
            } catch (...) {
                std::lock_guard lock(loop.failureMutex);
                if (!loop.failure) loop.failure = std::current_exception();
            }
        }
    }

    void Serve(std::uint64_t seen) {
        for (;;) {
            SpinUntil(spin_, [&] {
                return generation_.load(std::memory_order_acquire) != seen || stopping_.load();
            });
            std::unique_lock lock(mutex_);
            ++asleep_;
            wake_.wait(lock, [&] { return stopping_.load() || generation_.load() != seen; });
            --asleep_;
            if (stopping_) return;
            seen = generation_.load();
            Loop* loop = loop_;
            if (!loop) continue;  // came after the loop ended
            joined_.fetch_add(1);
            lock.unlock();
            Work(*loop);
            if (joined_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard left(mutex_);
                left_.notify_one();
            }
        }
    }

    const std::chrono::microseconds spin_;
    std::mutex running_;  // one loop at a time
    std::mutex mutex_;    // guards loop_ and asleep_; joining and leaving a loop take it
    std::condition_variable wake_, left_;
    std::vector<std::thread> workers_;
    std::atomic<int> threads_{1};
    Loop* loop_ = nullptr;
    int asleep_ = 0;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> joined_{0};
    std::atomic<bool> stopping_{false};
    static thread_local int threadIndex_;
};

thread_local int SleepingPool::threadIndex_ = 0;

}  // namespace

void UseSleepingImageThreads(int threads) {
    static std::once_flag once;
    std::call_once(once, [threads] {
        const int usable = UsableThreads(threads);
        cv::parallel::setParallelForBackend(
            std::make_shared<SleepingPool>(usable, kImageThreadPoll), false);
        // OpenCV's own count decides whether a loop goes to the pool at all.
        cv::setNumThreads(usable);
    });
}

}  // namespace engine
