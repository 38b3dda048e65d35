#pragma once
// A UI queue that runs only when the test says so.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/desktop/dispatcher.h"

namespace host::testing {

class FakeDispatcher final : public platform::IDispatcher {
public:
    void Post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    void PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        Delays.push_back(delay);
        queue_.push_back(std::move(work));
    }
    // Runs what is queued, and what that queues, until nothing is left.
    void RunAll() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    std::vector<std::chrono::milliseconds> Delays;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace host::testing
