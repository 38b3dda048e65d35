#include "engine/following/delayed_release.h"

namespace engine {

DelayedRelease::DelayedRelease(std::function<void()> release, std::chrono::milliseconds delay)
    : release_(std::move(release)), delay_(delay), thread_([this] { Run(); }) {}

DelayedRelease::~DelayedRelease() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DelayedRelease::Request() {
    {
        std::lock_guard lock(mutex_);
        due_ = std::chrono::steady_clock::now() + delay_;
    }
    changed_.notify_all();
}

void DelayedRelease::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !due_ && !running_; });
}

void DelayedRelease::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!due_) {
            if (stopping_) return;
            changed_.wait(lock);
            continue;
        }
        // Waits out the delay, which a later request moves on; shutting down cuts it short.
        if (!stopping_ && std::chrono::steady_clock::now() < *due_) {
            changed_.wait_until(lock, *due_);
            continue;
        }
        due_.reset();
        running_ = true;
        lock.unlock();
        try {
            release_();
        } catch (...) {
            // Memory that stays with the process is no failure of anyone's request.
        }
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace engine
