#pragma once
// Port: the way other threads hand work to the UI thread.
#include <chrono>
#include <functional>

namespace platform {

class IDispatcher {
public:
    virtual ~IDispatcher() = default;

    // Queues `work` to run on the UI thread after everything queued before it, and returns at
    // once; safe from any thread, the UI thread included (the work then runs later, never
    // inside this call). Work still queued when the UI loop is gone never runs.
    virtual void Post(std::function<void()> work) = 0;

    // Queues `work` to run on the UI thread once `delay` has passed.
    virtual void PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace platform
