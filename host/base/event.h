#pragma once
// A list of handlers that one side raises and others attach to, from any thread.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    void Subscribe(Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }

    // Calls the handlers attached so far, in the order they were attached, on this thread. A
    // handler's exception passes to the caller and the handlers after it are not called.
    void Raise(Args... args) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const auto& handler : handlers) {
            handler(args...);
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<Handler> handlers_;
};

}  // namespace host
