#pragma once
// What a process watcher reported to its subscriber, for the watcher's tests.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shared/watcher/process_watcher.h"

namespace shared::testing {

class WatcherReports {
public:
    struct Report {
        ProcessState State;
        std::optional<GameProcess> Process;
        std::thread::id Thread;
    };

    // The subscription shares the reports, so it stays valid however long the watcher lives.
    explicit WatcherReports(ProcessWatcher& watcher) {
        watcher.SubscribeProcessChanged(
            [shared = shared_](ProcessState state, std::optional<GameProcess> process) {
                std::lock_guard lock(shared->Mutex);
                shared->Reports.push_back({state, process, std::this_thread::get_id()});
                shared->Changed.notify_all();
            });
    }

    std::vector<Report> All() const {
        std::lock_guard lock(shared_->Mutex);
        return shared_->Reports;
    }

    // Waits until there are `count` reports; false when they do not come within `timeout`.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(shared_->Mutex);
        return shared_->Changed.wait_for(lock, timeout,
                                         [&] { return shared_->Reports.size() >= count; });
    }

    std::vector<ProcessState> States() const {
        std::vector<ProcessState> states;
        for (const auto& report : All()) states.push_back(report.State);
        return states;
    }

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::vector<Report> Reports;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace shared::testing
