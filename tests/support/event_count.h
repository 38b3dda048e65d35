#pragma once
// Counts how often a callback was called from any thread, and waits for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace test_support {

class EventCount {
public:
    // A callback that counts; it refers to this object, which must outlive its calls.
    std::function<void()> Handler() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }

    // Waits until the callback has been called at least once, at most `timeout`; the count then.
    int WaitForFirst(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return count_ > 0; });
        return count_;
    }

    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

}  // namespace test_support
