#pragma once
// Work that runs on a thread of its own, the way a task runs on a pool: whoever started it may
// wait for it for a limited time, or not at all, and may be gone before it ends.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace host {

class BackgroundTask {
public:
    // No work: the task counts as ended.
    BackgroundTask() = default;

    // Runs `work` on a new thread that nobody joins, so `work` must own (through shared
    // pointers) everything it uses. An exception that leaves `work` is dropped.
    static BackgroundTask Run(std::function<void()> work);

    // Waits until the work has ended or `timeout` has passed; true when it has ended.
    bool WaitFor(std::chrono::milliseconds timeout) const;

    // True when called from the work's own thread.
    bool IsCurrentThread() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Sleeps for `duration` unless `stop` is requested first; false when the stop came.
bool SleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace host
