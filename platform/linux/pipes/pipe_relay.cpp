// The pipe relay as a Windows program of ours run by the prefix's Wine loader. It is started with
// one end of a socketpair as its descriptor 3 and the pipe's name on its command line; it opens
// the descriptor and sends Hello. Where it cannot, it writes a request on its standard output and
// joins through loopback instead (loopback_join.h), with the port and token on its standard input.
// Nothing secret is on its command line.
#include "platform/pipes/pipe_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/pipes/loopback_join.h"
#include "platform/linux/pipes/pipe_names.h"
#include "platform/linux/pipes/relay_channel.h"
#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/spawn.h"
#include "wine/pipe_relay_protocol.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using linux_detail::RelayChannel;

// A relay that started Wine in a prefix where nothing of Wine ran yet may take this long.
constexpr std::chrono::seconds kJoinTime{60};
// A process lets go of its descriptors as it exits, a moment before its exit is known; a relay
// that let go of its link is given this long for that before a stop counts as stopping it.
constexpr std::chrono::milliseconds kExitAfterLetGo{1000};

using linux_detail::Descriptor;

[[noreturn]] void ThrowProcessError(const std::string& what) {
    throw ProcessError(what + ": " + std::strerror(errno));
}

// Waits until `fd` is readable, `wake` fired or `deadline` passed; true for the first.
bool WaitReadable(int fd, int wake, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return false;
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || waits[1].revents != 0) return false;
        if (waits[0].revents != 0) return true;
    }
}

// Reads exactly `size` bytes in time; false when the stream ended, failed or time ran out.
bool ReadInTime(int fd, char* buffer, std::size_t size, int wake, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitReadable(fd, wake, deadline)) return false;
        const ssize_t count = ::read(fd, buffer, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        buffer += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool ReadsHello(int fd, int wake, Clock::time_point deadline) {
    char header[pipe_relay::kHeaderSize];
    if (!ReadInTime(fd, header, sizeof(header), wake, deadline)) return false;
    const pipe_relay::FrameHeader frame = pipe_relay::DecodeHeader(header);
    return frame.kind == pipe_relay::FrameKind::Hello && frame.length == 0;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Brings the started relay and the channel together, on a thread of its own: waits for the
// relay's Hello on the socketpair, or for its request for loopback on its standard output.
class Joiner {
public:
    Joiner(std::shared_ptr<RelayChannel> channel, int socket, int output, int input)
        : channel_(std::move(channel)),
          socket_(socket),
          output_(output),
          input_(input),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Ends a join that is still waiting.
    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.Get(), &one, sizeof(one));
    }

    void Run() {
        const Clock::time_point deadline = Clock::now() + kJoinTime;
        if (auto failure = Join(deadline)) channel_->Shutdown(*failure);
        socket_.Reset();
        output_.Reset();
        input_.Reset();
    }

private:
    // Nothing once joined, else why not.
    std::optional<std::string> Join(Clock::time_point deadline) {
        for (;;) {
            std::vector<pollfd> waits = {{wake_.Get(), POLLIN, 0}, {output_.Get(), POLLIN, 0}};
            if (socket_.Get() >= 0) waits.push_back({socket_.Get(), POLLIN, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) {
                return "the pipe relay did not answer within " + std::to_string(kJoinTime.count()) +
                       " s";
            }
            if (::poll(waits.data(), waits.size(), static_cast<int>(left.count()) + 1) < 0) {
                if (errno == EINTR) continue;
                return std::string("waiting for the pipe relay failed: ") + std::strerror(errno);
            }
            if (waits[0].revents != 0) return "the pipe relay was stopped";
            if (waits.size() > 2 && waits[2].revents != 0) {
                if (ReadsHello(socket_.Get(), wake_.Get(), deadline)) {
                    channel_->Attach(socket_.Release());
                    return std::nullopt;
                }
                socket_.Reset();  // the relay let go of it: its request or its end follows
                continue;
            }
            if (waits[1].revents != 0) return JoinThroughLoopback(deadline);
        }
    }

    std::optional<std::string> JoinThroughLoopback(Clock::time_point deadline) {
        const std::string request = pipe_relay::kLoopbackRequest;
        std::string line(request.size(), '\0');
        if (!ReadInTime(output_.Get(), line.data(), line.size(), wake_.Get(), deadline) ||
            line != request) {
            return "the pipe relay ended before it joined";
        }
        try {
            linux_detail::LoopbackJoin join;
            if (!WriteAll(input_.Get(), std::to_string(join.Port()) + " " + join.Token() + "\n")) {
                return "the pipe relay ended before it joined";
            }
            Descriptor link(join.Accept(deadline, wake_.Get()));
            if (link.Get() < 0 || !ReadsHello(link.Get(), wake_.Get(), deadline)) {
                return "the pipe relay did not join through loopback";
            }
            channel_->Attach(link.Release());
            return std::nullopt;
        } catch (const PipeError& error) {
            return error.what();
        }
    }

    std::shared_ptr<RelayChannel> channel_;
    Descriptor socket_;  // ours of the socketpair; none for a loopback-only relay
    Descriptor output_;  // the relay's standard output
    Descriptor input_;   // the relay's standard input
    Descriptor wake_;
};

class WinePipeRelay final : public IPipeRelay {
public:
    explicit WinePipeRelay(std::function<void(const std::string&)> ended)
        : ended_(std::move(ended)) {}

    ~WinePipeRelay() override { Stop(); }
    WinePipeRelay(const WinePipeRelay&) = delete;
    WinePipeRelay& operator=(const WinePipeRelay&) = delete;

    // Starts the relay program and its join. Throws ProcessError.
    static std::shared_ptr<WinePipeRelay> Start(const std::filesystem::path& program,
                                                const std::string& name,
                                                const WineEnvironment& wine, RelayLink link,
                                                std::function<void(const std::string&)> ended) {
        auto relay = std::make_shared<WinePipeRelay>(std::move(ended));
        int pair[2] = {-1, -1};
        if (link == RelayLink::Socketpair &&
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ThrowProcessError("cannot make the pipe relay's link");
        }
        Descriptor ours(pair[0]);
        Descriptor theirs(pair[1]);
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) ThrowProcessError("cannot make the pipe relay's input");
        Descriptor inputRead(input[0]);
        Descriptor inputWrite(input[1]);
        if (::pipe2(output, O_CLOEXEC) != 0)
            ThrowProcessError("cannot make the pipe relay's output");
        Descriptor outputRead(output[0]);
        Descriptor outputWrite(output[1]);

        std::vector<std::string> arguments = {name};
        linux_detail::SpawnRequest request;
        if (theirs.Get() >= 0) {
            arguments.insert(arguments.end(), {"--socket", "3"});
            request.descriptors.emplace_back(theirs.Get(), 3);
        }
        const linux_detail::SpawnRequest inWine = linux_detail::InWine(wine, program, arguments);
        request.arguments = inWine.arguments;
        request.environment = inWine.environment;
        // Wine's own diagnostics of the relay stay quiet unless the user asked for them.
        if (std::getenv("WINEDEBUG") == nullptr) request.environment.push_back("WINEDEBUG=-all");
        request.descriptors.emplace_back(inputRead.Get(), 0);
        request.descriptors.emplace_back(outputWrite.Get(), 1);

        std::weak_ptr<WinePipeRelay> weak = relay;
        // The exit may come before Spawn returns: its report waits for what follows.
        std::lock_guard lock(relay->mutex_);
        relay->process_ = linux_detail::Spawn(request, [weak] {
            if (auto alive = weak.lock()) alive->OnExited();
        });
        relay->joiner_ = std::make_shared<Joiner>(relay->channel_, ours.Release(),
                                                  outputRead.Release(), inputWrite.Release());
        std::thread([joiner = relay->joiner_] { joiner->Run(); }).detach();
        return relay;
    }

    std::unique_ptr<IPipeListener> Listener() override { return channel_->MakeListener(); }

    std::optional<std::string> WaitUntilListening() override {
        return channel_->WaitUntilListening();
    }

    void Stop() override {
        std::shared_ptr<linux_detail::SpawnedProcess> process;
        {
            std::lock_guard lock(mutex_);
            process = process_;
        }
        if (process && (process->HasExited() ||
                        (channel_->RelayLetGo() && process->WaitForExitFor(kExitAfterLetGo)))) {
            OnExited();  // it ended by itself before it was stopped: reported as such
            return;
        }
        if (finished_.exchange(true)) return;
        channel_->Shutdown("the pipe relay was stopped");
        std::lock_guard lock(mutex_);
        if (joiner_) joiner_->Wake();
        if (process_) process_->KillTree();
    }

private:
    // The relay's process has exited: unless it was stopped, that is reported.
    void OnExited() {
        std::string why;
        {
            std::lock_guard lock(mutex_);
            if (finished_.exchange(true)) return;
            why = "the pipe relay ended (" + process_->ExitDescription() + ")";
        }
        channel_->Shutdown(why);  // before the join ends with a reason of its own
        {
            std::lock_guard lock(mutex_);
            if (joiner_) joiner_->Wake();
        }
        if (ended_) ended_(why);
    }

    const std::function<void(const std::string&)> ended_;
    const std::shared_ptr<RelayChannel> channel_ = std::make_shared<RelayChannel>();
    std::mutex mutex_;  // guards joiner_ and process_ while they are set
    std::shared_ptr<Joiner> joiner_;
    std::shared_ptr<linux_detail::SpawnedProcess> process_;
    std::atomic<bool> finished_{false};
};

class WinePipeRelays final : public IPipeRelays {
public:
    WinePipeRelays(std::filesystem::path program, RelayLink link)
        : program_(std::move(program)), link_(link) {}

    std::shared_ptr<IPipeRelay> Start(const std::string& name, const WineEnvironment& wine,
                                      std::function<void(const std::string&)> ended) override {
        try {
            linux_detail::ValidatePipeName(name);
        } catch (const PipeError& error) {
            throw ProcessError(error.what());
        }
        return WinePipeRelay::Start(program_, name, wine, link_, std::move(ended));
    }

private:
    const std::filesystem::path program_;
    const RelayLink link_;
};

}  // namespace

std::unique_ptr<IPipeRelays> MakePipeRelays(std::filesystem::path relayProgram, RelayLink link) {
    return std::make_unique<WinePipeRelays>(std::move(relayProgram), link);
}

}  // namespace platform
