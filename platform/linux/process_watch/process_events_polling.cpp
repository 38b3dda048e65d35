// Process events from comparing snapshots of /proc, for when the kernel's process connector is
// not available.
//
// A process is known by its id and its start time, so that an id taken over by a new process at
// once is the old one's stop and the new one's start. Its start time is read again whenever the
// inode of its folder in /proc has changed, which it does for a new process (proc_table.h). While a
// process ends, its program file and command line vanish before it does; what is read of it then is
// not a program of its own.
//
// A Windows program run by Wine is a special case twice over. Its Linux parent is not the program
// that started it (Wine starts it through a fork of a fork), so its start is reported once Wine
// has told who started it (see wine_parents.h), which takes a moment; while Wine cannot be asked
// (our lister failed), it is asked again, as long as the program lives, up to a limit. And it is
// orphaned by design, left to whatever collects orphans, which may take its time; so its end is
// judged by its threads: it has ended when none runs (its first thread may also end long before the
// others).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "platform/linux/process_watch/process_event_sources.h"
#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/process_image.h"
#include "platform/linux/wine/wine_parents.h"

namespace platform::linux_detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A new process usually takes on its program within moments of being created; that long its
// program is looked at again on every poll.
constexpr auto kExecWindow = std::chrono::seconds(1);
// How long the start of a Windows program waits for Wine to tell who started it, and how often
// Wine is asked again meanwhile. A program that shows a window is told for certain; after the
// wait its start is reported without a parent. A question costs milliseconds (our lister stays
// up), so Wine is asked on every poll at first, while the programs around a new one settle
// (the copies Wine forks on the way to it end), and less often later.
constexpr auto kWindowsParentWait = std::chrono::seconds(20);
constexpr auto kEagerRetries = std::chrono::seconds(2);
constexpr auto kFirstRetry = std::chrono::milliseconds(200);
constexpr auto kLongestRetry = std::chrono::seconds(1);

class ProcPollingEvents final : public IProcessEvents {
public:
    explicit ProcPollingEvents(std::string whyNotConnector)
        : whyNotConnector_(std::move(whyNotConnector)) {
        if (ListProcessIds().empty()) {
            throw ProcessEventsError("the process table /proc cannot be read");
        }
    }

    ~ProcPollingEvents() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        if (question_) question_->Answers.wait();  // called off by the stop
    }

    ProcessEventSource Source() const override { return ProcessEventSource::ProcPolling; }

    std::string Description() const override {
        std::string text = "Process starts and stops come from reading /proc every 100 ms";
        if (!whyNotConnector_.empty()) {
            text += " (the kernel's process connector is not available: " + whyNotConnector_ + ")";
        }
        return text + ".";
    }

    void OnTrouble(std::function<void(const std::string&)> handler) override {
        onTrouble_ = std::move(handler);
    }

    void Start(std::function<void(const ProcessStartEvent&)> onStart,
               std::function<void(const ProcessStopEvent&)> onStop) override {
        if (thread_.joinable()) return;
        onStart_ = std::move(onStart);
        onStop_ = std::move(onStop);
        // Processes already running are known but not reported.
        for (const ProcessEntry& entry : ListProcessEntries()) {
            auto stat = ReadProcStat(entry.Id);
            if (!stat) continue;
            Known known;
            known.Generation = generation_;
            known.Wine = IsRunByWine(entry.Id);
            known.StartTime = stat->StartTime;
            known.Inode = entry.Inode;
            known_[entry.Id] = std::move(known);
        }
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }

private:
    // A start of a Windows program, held back until Wine tells who started it.
    struct HeldStart {
        std::string Image;
        Clock::time_point Since;
        Clock::time_point GiveUp;
        Clock::time_point NextTry;
        Clock::duration Retry = kFirstRetry;
    };

    struct Known {
        std::optional<std::string> Image;
        Clock::time_point FirstSeen;
        unsigned Generation = 0;
        bool Wine = false;   // run by Wine: ended once no thread runs
        bool Ended = false;  // its stop is reported; it waits to be collected
        std::uint64_t StartTime = 0;
        std::uint64_t Inode = 0;  // of its folder in /proc
        std::optional<HeldStart> Held;
    };

    static bool IsRunByWine(ProcessId pid) {
        auto executable = ReadExecutablePath(pid);
        return executable && IsWineLoader(*executable);
    }

    void Run(std::stop_token stop) {
        std::unique_lock lock(wakeMutex_);
        for (;;) {
            wake_.wait_for(lock, stop, kPollInterval, [this] { return answered_; });
            if (stop.stop_requested()) return;
            answered_ = false;
            lock.unlock();
            Poll(stop);
            lock.lock();
        }
    }

    void Poll(std::stop_token stop) {
        auto now = Clock::now();
        ++generation_;
        for (const ProcessEntry& entry : ListProcessEntries()) {
            const ProcessId pid = entry.Id;
            auto it = known_.find(pid);
            bool isNew = it == known_.end();
            std::optional<ProcStat> stat;
            if (isNew || entry.Inode != it->second.Inode) {
                stat = ReadProcStat(pid);
                if (!stat) continue;  // gone since the listing
            }
            if (isNew) it = known_.emplace(pid, Known{}).first;
            Known& known = it->second;
            if (!isNew && stat && stat->StartTime != known.StartTime) {
                // The id was taken over by a new process: the one known has stopped.
                if (!known.Ended) Deliver(onStop_, ProcessStopEvent{pid});
                known = Known{};
                isNew = true;
            }
            if (isNew) {
                known.FirstSeen = now;
                known.StartTime = stat->StartTime;
            }
            known.Inode = entry.Inode;
            known.Generation = generation_;
            if (!isNew && now - known.FirstSeen > kExecWindow) continue;
            // Only a program the process runs counts, not the short name that is left to read
            // while it ends (nor a kernel thread's name): a process first seen ending is not
            // reported started.
            auto image = ReadFullImageFileName(pid);
            if (!image || (!isNew && image == known.Image)) continue;
            known.Image = image;
            known.Wine = IsRunByWine(pid);
            if (known.Wine && !IsProcessLister(*image)) {
                known.Held = HeldStart{*image, now, now + kWindowsParentWait, now};
                continue;
            }
            if (!stat) stat = ReadProcStat(pid);
            Deliver(onStart_, ProcessStartEvent{pid, stat ? stat->ParentId : 0, *image});
        }
        ReleaseHeldStarts(now, stop);
        for (auto it = known_.begin(); it != known_.end();) {
            Known& known = it->second;
            if (known.Generation != generation_) {
                if (!known.Ended) Deliver(onStop_, ProcessStopEvent{it->first});
                it = known_.erase(it);
                continue;
            }
            if (known.Wine && !known.Ended && !HasLiveThread(it->first)) {
                known.Ended = true;
                known.Held.reset();
                Deliver(onStop_, ProcessStopEvent{it->first});
            }
            ++it;
        }
    }

    // Takes Wine's answers once they have come and reports the starts they release; then asks
    // about the held starts that are due, all at once. Wine is asked on a thread of its own, so
    // that the events of other processes never wait for it; its answers bring the next poll
    // forward.
    void ReleaseHeldStarts(Clock::time_point now, std::stop_token stop) {
        if (question_) {
            if (question_->Answers.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                return;
            }
            auto answers = question_->Answers.get();
            auto asked = std::move(question_->Processes);
            question_.reset();
            if (stop.stop_requested()) return;
            TakeAnswers(asked, answers);
        }
        std::vector<ProcessId> due;
        for (const auto& [pid, known] : known_) {
            if (known.Held && known.Generation == generation_ && known.Held->NextTry <= now) {
                due.push_back(pid);
            }
        }
        if (due.empty()) return;
        auto ask = [this, due, stop] {
            auto answers = FindWindowsParents(due, stop);
            {
                std::lock_guard lock(wakeMutex_);
                answered_ = true;
            }
            wake_.notify_all();
            return answers;
        };
        question_ = Question{due, std::async(std::launch::async, ask)};
    }

    void TakeAnswers(const std::vector<ProcessId>& asked,
                     const std::unordered_map<ProcessId, WindowsParent>& parents) {
        for (ProcessId pid : asked) {
            auto answer = parents.find(pid);
            if (answer != parents.end() && !answer->second.Trouble.empty()) {
                SayTrouble(answer->second.Trouble);
            }
            auto known = known_.find(pid);
            if (known == known_.end() || !known->second.Held) continue;  // it has ended meanwhile
            HeldStart& held = *known->second.Held;
            std::optional<ProcessId> parent;
            if (answer == parents.end()) {
                auto stat = ReadProcStat(pid);  // Wine cannot be asked: the Linux parent
                parent = stat ? stat->ParentId : 0;
            } else if (answer->second.Decided) {
                parent = answer->second.Id;
            } else if (Clock::now() >= held.GiveUp) {
                parent = 0;
            }
            if (!parent) {
                if (Clock::now() - held.Since < kEagerRetries) {
                    held.NextTry = Clock::now() + kPollInterval / 2;  // on the next poll
                } else {
                    held.NextTry = Clock::now() + held.Retry;
                    held.Retry = std::min<Clock::duration>(held.Retry * 2, kLongestRetry);
                }
                continue;
            }
            std::string image = std::move(held.Image);
            known->second.Held.reset();
            Deliver(onStart_, ProcessStartEvent{pid, *parent, image});
        }
    }

    void SayTrouble(const std::string& trouble) {
        if (!saidTroubles_.insert(trouble).second) return;
        Deliver(onTrouble_, "Wine could not be asked which program started a Windows program (" +
                                trouble + "); it is asked again while the program runs.");
    }

    std::string whyNotConnector_;
    std::function<void(const std::string&)> onTrouble_;
    std::set<std::string> saidTroubles_;
    std::function<void(const ProcessStartEvent&)> onStart_;
    std::function<void(const ProcessStopEvent&)> onStop_;
    std::unordered_map<ProcessId, Known> known_;
    unsigned generation_ = 0;

    // The question to Wine in flight, if any.
    struct Question {
        std::vector<ProcessId> Processes;
        std::future<std::unordered_map<ProcessId, WindowsParent>> Answers;
    };
    std::optional<Question> question_;
    std::mutex wakeMutex_;
    std::condition_variable_any wake_;
    bool answered_ = false;  // under wakeMutex_

    std::jthread thread_;
};

}  // namespace

std::unique_ptr<IProcessEvents> OpenProcPollingEvents(std::string whyNotConnector) {
    return std::make_unique<ProcPollingEvents>(std::move(whyNotConnector));
}

}  // namespace platform::linux_detail
