#include "engine/image_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>

namespace engine {
namespace {

int UsableThreads(int threads) {
    return std::clamp(threads, 1,
                      std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

// A loop's tasks are taken a few at a time by the calling thread and by every worker that wakes
// up in time; the caller returns once every worker that joined the loop has left it. Workers
// wait on a condition variable, never spinning.
class SleepingPool final : public cv::parallel::ParallelForAPI {
public:
    explicit SleepingPool(int threads) { Start(threads); }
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
        {
            std::lock_guard lock(mutex_);
            loop_ = &loop;
            ++generation_;
        }
        wake_.notify_all();
        Work(loop);
        std::unique_lock lock(mutex_);
        loop_ = nullptr;
        left_.wait(lock, [&] { return joined_ == 0; });
        lock.unlock();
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
        for (int i = 1; i < threads_.load(); ++i) {
            workers_.emplace_back([this, i] {
                threadIndex_ = i;
                Serve();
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

    void Serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            Loop* loop = loop_;
            if (!loop) continue;  // woke after the loop ended
            ++joined_;
            lock.unlock();
            Work(*loop);
            lock.lock();
            if (--joined_ == 0) left_.notify_one();
        }
    }

    std::mutex running_;  // one loop at a time
    std::mutex mutex_;    // guards what follows
    std::condition_variable wake_, left_;
    std::vector<std::thread> workers_;
    std::atomic<int> threads_{1};
    Loop* loop_ = nullptr;
    std::uint64_t generation_ = 0;
    int joined_ = 0;
    bool stopping_ = false;
    static thread_local int threadIndex_;
};

thread_local int SleepingPool::threadIndex_ = 0;

}  // namespace

void UseSleepingImageThreads(int threads) {
    static std::once_flag once;
    std::call_once(once, [threads] {
        const int usable = UsableThreads(threads);
        cv::parallel::setParallelForBackend(std::make_shared<SleepingPool>(usable), false);
        // OpenCV's own count decides whether a loop goes to the pool at all.
        cv::setNumThreads(usable);
    });
}

}  // namespace engine
