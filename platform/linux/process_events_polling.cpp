// Process events from comparing snapshots of /proc, for when the kernel's process connector is
// not available.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "platform/linux/proc_table.h"
#include "platform/linux/process_event_sources.h"
#include "platform/linux/process_image.h"

namespace platform::linux_detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A new process usually takes on its program within moments of being created; that long its
// program is looked at again on every poll.
constexpr auto kExecWindow = std::chrono::seconds(1);

// Keeps a table of known process ids and compares it with /proc on a thread of its own. Start
// fills the table before that thread exists, and afterwards only the thread touches it, so it
// needs no lock. Handlers run on that thread, so a slow one delays the next poll.
class ProcPollingEvents final : public IProcessEvents {
public:
    explicit ProcPollingEvents(std::string whyNotConnector)
        : whyNotConnector_(std::move(whyNotConnector)) {
        if (ListProcessIds().empty()) {
            throw ProcessEventsError("the process table /proc cannot be read");
        }
    }

    // The stop request ends the wait in Run at once; a poll already under way finishes before join
    // returns.
    ~ProcPollingEvents() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    ProcessEventSource Source() const override { return ProcessEventSource::ProcPolling; }

    std::string Description() const override {
        std::string text = "Process starts and stops come from reading /proc every 100 ms";
        if (!whyNotConnector_.empty()) {
            text += " (the kernel's process connector is not available: " + whyNotConnector_ + ")";
        }
        return text + ".";
    }

    void Start(std::function<void(const ProcessStartEvent&)> onStart,
               std::function<void(const ProcessStopEvent&)> onStop) override {
        // A second call changes nothing: the first handlers stay in place.
        if (thread_.joinable()) return;
        onStart_ = std::move(onStart);
        onStop_ = std::move(onStop);
        // Processes already running are known but not reported.
        for (ProcessId pid : ListProcessIds()) {
            // The epoch as first-seen time puts these ids past kExecWindow, so Poll skips their
            // image but still reports their stop.
            known_[pid] = Known{std::nullopt, Clock::time_point{}, generation_};
        }
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }

private:
    struct Known {
        std::optional<std::string> Image;
        Clock::time_point FirstSeen;
        unsigned Generation = 0;
    };

    void Run(std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is always false, so only the timeout or a stop request ends the wait.
            // The mutex is there because the wait needs one; it guards no data.
            wake.wait_for(lock, stop, kPollInterval, [] { return false; });
            if (stop.stop_requested()) return;
            Poll();
        }
    }

    // Stamps each listed id with a new generation; entries left with an older stamp are gone from
    // /proc and get a stop.
    void Poll() {
        auto now = Clock::now();
        ++generation_;
        for (ProcessId pid : ListProcessIds()) {
            auto [it, isNew] = known_.try_emplace(pid, Known{std::nullopt, now, generation_});
            Known& known = it->second;
            known.Generation = generation_;
            // A process first seen at 0 ms is read again at about 100 ms, 200 ms and so on up to 1
            // s, then left alone.
            if (!isNew && now - known.FirstSeen > kExecWindow) continue;
            auto image = ReadImageFileName(pid);
            // An unreadable image is tried again on the next poll within the window. A changed
            // image is reported as another start for the same id.
            if (!image || (!isNew && image == known.Image)) continue;
            known.Image = image;
            auto stat = ReadProcStat(pid);
            // The parent is 0 when the process's stat could not be read.
            Deliver(onStart_, ProcessStartEvent{pid, stat ? stat->ParentId : 0, *image});
        }
        for (auto it = known_.begin(); it != known_.end();) {
            if (it->second.Generation == generation_) {
                ++it;
                continue;
            }
            Deliver(onStop_, ProcessStopEvent{it->first});
            // erase returns the next valid iterator, so the loop must not advance it again.
            it = known_.erase(it);
        }
    }

    std::string whyNotConnector_;
    std::function<void(const ProcessStartEvent&)> onStart_;
    std::function<void(const ProcessStopEvent&)> onStop_;
    std::unordered_map<ProcessId, Known> known_;
    unsigned generation_ = 0;
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<IProcessEvents> OpenProcPollingEvents(std::string whyNotConnector) {
    return std::make_unique<ProcPollingEvents>(std::move(whyNotConnector));
}

}  // namespace platform::linux_detail
