#include "platform/linux/wine/resident_wine_lister.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/spawn.h"
#include "platform/linux/wine/trusted_wine_setup.h"
#include "platform/linux/wine/wine_paths.h"
#include "platform/wine/wine_environment.h"

namespace platform::linux_detail {
namespace {

using Clock = std::chrono::steady_clock;
// A lister answers within milliseconds and starts within a fraction of a second where the
// prefix's server runs; the limit leaves room for a machine under load.
constexpr auto kAnswerTimeLimit = std::chrono::seconds(10);
constexpr int kWaitSliceMilliseconds = 50;
constexpr std::string_view kRequest = "list\n";

// Writes all of `text`; false when the reader has gone. The SIGPIPE that a write to a pipe
// without reader raises is kept from ending this process.
bool WriteAll(int fd, std::string_view text) {
    sigset_t pipeSignal, previous, pendingBefore;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ::sigpending(&pendingBefore);
    bool written = true;
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    if (!written && !::sigismember(&pendingBefore, SIGPIPE)) {
        timespec noWait{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// Where the answer at the start of `text` ends: just after its closing line; npos while it is
// incomplete. The lister escapes every line end and tab within a field, so a line "end" or
// "error" is always a closing line, whatever the prefix's programs are called.
std::size_t AnswerEnd(std::string_view text) {
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return end;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "end" || line == "error") return end + 1;
        start = end + 1;
    }
}

class ResidentLister {
public:
    enum class Outcome { Answered, Ended, Failed };

    // Throws ProcessError when the lister cannot be started.
    ResidentLister(const WineSetup& setup, const std::filesystem::path& program) {
        int toLister[2], fromLister[2];
        if (::pipe2(toLister, O_CLOEXEC) != 0) throw ProcessError(std::strerror(errno));
        Descriptor listerInput(toLister[0]);
        input_.Reset(toLister[1]);
        if (::pipe2(fromLister, O_CLOEXEC) != 0) throw ProcessError(std::strerror(errno));
        Descriptor listerOutput(fromLister[1]);
        output_.Reset(fromLister[0]);
        Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));

        SpawnRequest request;
        request.arguments = {setup.Loader, program.string(), "--serve"};
        request.environment = {std::string(kPrefixVariable) + "=" + setup.Prefix.string(),
                               "WINEDEBUG=-all"};
        request.descriptors = {{listerInput.Get(), STDIN_FILENO},
                               {listerOutput.Get(), STDOUT_FILENO}};
        if (nothing.Get() >= 0) request.descriptors.push_back({nothing.Get(), STDERR_FILENO});
        process_ = Spawn(request, nullptr);
    }

    // Ends the lister (its input closes; it is killed in case it does not read it).
    ~ResidentLister() {
        input_.Reset();
        process_->KillTree();
    }

    ResidentLister(const ResidentLister&) = delete;
    ResidentLister& operator=(const ResidentLister&) = delete;

    Outcome Ask(std::stop_token stop, std::string& answer, std::string& whyNot) {
        if (!WriteAll(input_.Get(), kRequest)) {
            whyNot = "the process lister ended before it was asked";
            return Outcome::Ended;
        }
        auto deadline = Clock::now() + kAnswerTimeLimit;
        for (;;) {
            if (std::size_t end = AnswerEnd(pending_); end != std::string::npos) {
                answer = pending_.substr(0, end);
                pending_.erase(0, end);
                return Outcome::Answered;
            }
            if (stop.stop_requested()) {
                whyNot = "the question to the process lister was called off";
                return Outcome::Failed;
            }
            if (Clock::now() >= deadline) {
                whyNot = "the process lister gave no answer within 10 s";
                return Outcome::Failed;
            }
            pollfd ready{output_.Get(), POLLIN, 0};
            if (::poll(&ready, 1, kWaitSliceMilliseconds) <= 0) continue;
            char buffer[4096];
            ssize_t count = ::read(output_.Get(), buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                whyNot = "the process lister ended without an answer";
                return Outcome::Ended;
            }
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }

private:
    std::shared_ptr<SpawnedProcess> process_;
    Descriptor input_;
    Descriptor output_;
    std::string pending_;  // what the lister wrote beyond the answers taken
};

// The listers of this process, one per prefix and loader as the file system names them
// (TrustedWineSetup), so that callers that spell one prefix differently share its lister. It
// lives as long as the process: when the process ends, the listers' input ends and so do they.
class Listers {
public:
    struct Slot {
        std::mutex Mutex;  // one question at a time
        std::unique_ptr<ResidentLister> Lister;
    };

    static Listers& Instance() {
        static Listers* listers = new Listers;
        return *listers;
    }

    std::shared_ptr<Slot> SlotFor(const WineSetup& canonical) {
        std::lock_guard lock(mutex_);
        auto& slot = slots_[{canonical.Prefix, canonical.Loader}];
        if (!slot) slot = std::make_shared<Slot>();
        return slot;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::filesystem::path, std::string>, std::shared_ptr<Slot>> slots_;
};

}  // namespace

std::optional<std::string> AskResidentLister(const WineSetup& setup,
                                             const std::filesystem::path& program,
                                             std::stop_token stop, std::string& whyNot) {
    WineSetup canonical;
    try {
        canonical = TrustedWineSetup(setup);
    } catch (const WineMissing& untrusted) {
        whyNot = std::string("the process lister is not started: ") + untrusted.what();
        return std::nullopt;
    }
    auto slot = Listers::Instance().SlotFor(canonical);
    std::lock_guard lock(slot->Mutex);
    // A lister that ended by itself since the last question (its prefix had nothing else
    // running for a moment) is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = !slot->Lister;
        if (fresh) {
            try {
                // The loader runs as the caller named it, which finds the same file.
                slot->Lister = std::make_unique<ResidentLister>(
                    WineSetup{canonical.Prefix, setup.Loader}, program);
            } catch (const ProcessError& error) {
                whyNot = std::string("the process lister cannot be started: ") + error.what();
                return std::nullopt;
            }
        }
        std::string answer;
        auto outcome = slot->Lister->Ask(stop, answer, whyNot);
        if (outcome == ResidentLister::Outcome::Answered) return answer;
        slot->Lister.reset();
        if (outcome == ResidentLister::Outcome::Failed || fresh) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform::linux_detail
