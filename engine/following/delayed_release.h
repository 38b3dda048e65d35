#pragma once
// Handing the allocator's free memory back to the system costs time in proportion to what it
// holds and stalls other threads' allocations meanwhile, so nobody waiting for an answer should
// pay for it. A DelayedRelease runs the release on a thread of its own, a while after the latest
// request, once whoever asked has long answered.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace engine {

class DelayedRelease {
public:
    // `release` runs on the object's own thread, `delay` after the latest request.
    DelayedRelease(std::function<void()> release, std::chrono::milliseconds delay);
    // A release still pending runs now, before the thread ends.
    ~DelayedRelease();
    DelayedRelease(const DelayedRelease&) = delete;
    DelayedRelease& operator=(const DelayedRelease&) = delete;

    // Asks for a release `delay` from now; one already pending moves to then. Requests that come
    // while a release runs are served by one more release after it: never two at once.
    void Request();

    // Returns once no release is pending or running.
    void WaitUntilIdle();

private:
    void Run();

    std::function<void()> release_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine
