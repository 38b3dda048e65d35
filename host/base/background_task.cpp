/*
 * Runs work on a detached thread and lets the task's holder wait for its end. Thread and task
 * share one State through a shared pointer, so either may go first.
 */
#include "host/base/background_task.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

struct BackgroundTask::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread::id thread;
};

BackgroundTask BackgroundTask::Run(std::function<void()> work) {
    BackgroundTask task;
    task.state_ = std::make_shared<State>();
    std::thread([state = task.state_, work = std::move(work)] {
        {
            std::lock_guard lock(state->mutex);
            state->thread = std::this_thread::get_id();
        }
        // An exception leaving a thread's function would end the whole process through
        // std::terminate.
        try {
            work();
        } catch (...) {
            // Nothing above this thread could take it.
        }
        std::lock_guard lock(state->mutex);
        // Set under the mutex, so a waiter cannot miss the notification between checking done and
        // falling asleep.
        state->done = true;
        state->ended.notify_all();
    }).detach();
    return task;
}

bool BackgroundTask::WaitFor(std::chrono::milliseconds timeout) const {
    if (!state_) {
        return true;
    }
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, timeout, [this] { return state_->done; });
}

bool BackgroundTask::IsCurrentThread() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->thread == std::this_thread::get_id();
}

bool SleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wakeup;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wakeup sleeps on; only the timeout or a stop
    // request ends the wait.
    wakeup.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace host
