/*
 * Callbacks registered with an event source append each start and stop to two lists, and test code
 * reads those lists by process id. One mutex guards both lists, and every append wakes the waiting
 * calls, which then search the lists again. Nothing is removed, so an event that arrived before a
 * wait began still satisfies it.
 */
#pragma once
// Keeps the process events a source delivers, for the tests of the event sources.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/process_watch/process_events.h"

namespace test_support {

class ProcessEventLog {
public:
    // Both callbacks capture this object, so it must outlive the delivery of events from the
    // source.
    void Start(platform::IProcessEvents& events) {
        events.Start(
            [this](const platform::ProcessStartEvent& event) {
                std::lock_guard lock(mutex_);
                starts_.push_back(event);
                changed_.notify_all();
            },
            [this](const platform::ProcessStopEvent& event) {
                std::lock_guard lock(mutex_);
                stops_.push_back(event.Id);
                changed_.notify_all();
            });
    }

    // The last start of `pid`, once there is one; nothing when none comes within `timeout`.
    std::optional<platform::ProcessStartEvent> WaitForStart(int pid,
                                                            std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<platform::ProcessStartEvent> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& event : starts_) {
                // The loop runs on past a match so that a later start overwrites an earlier one:
                // with two starts of pid 7, the second is returned.
                if (event.Id == pid) found = event;
            }
            return found.has_value();
        });
        return found;
    }

    // True at once if a stop of the pid is already recorded, even one older than its latest start;
    // false when the time runs out.
    bool WaitForStop(int pid, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::find(stops_.begin(), stops_.end(), pid) != stops_.end();
        });
    }

    int StartsOf(int pid) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(
            starts_.begin(), starts_.end(), [pid](const auto& event) { return event.Id == pid; }));
    }

    int StopsOf(int pid) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(stops_.begin(), stops_.end(), pid));
    }

    // Every start so far, in order.
    std::vector<platform::ProcessStartEvent> Starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::ProcessStartEvent> starts_;
    std::vector<int> stops_;
};

}  // namespace test_support
