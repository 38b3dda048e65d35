// Process events from the kernel's process connector: a netlink socket subscribed to the
// multicast group of process events (fork, exec, exit of every process on the machine).
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/process_watch/process_event_sources.h"
#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/process_image.h"

namespace platform::linux_detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSubscribeTimeout = std::chrono::milliseconds(1000);
// How long an ended process is remembered, so that a process it created just before ending is
// still traced to the one that asked for it.
constexpr auto kEndedMemory = std::chrono::seconds(5);
constexpr std::size_t kReceiveBuffer = 8192;

std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// The payload of one message from the process connector.
struct ProcMessage {
    std::uint32_t Ack = 0;
    proc_event Event;
};

class KernelConnectorEvents final : public IProcessEvents {
public:
    KernelConnectorEvents() {
        socket_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
        if (socket_ < 0) Fail("socket", errno);
        int size = 4 << 20;
        if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = CN_IDX_PROC;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Fail("bind", errno);
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) Fail("eventfd", errno);
        Subscribe();
    }

    ~KernelConnectorEvents() override {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (socket_ >= 0) {
            SendControl(PROC_CN_MCAST_IGNORE, 0, 0);
            ::close(socket_);
        }
        if (wake_ >= 0) ::close(wake_);
    }

    ProcessEventSource Source() const override { return ProcessEventSource::KernelConnector; }

    std::string Description() const override {
        return "Process starts and stops come from the kernel's process connector.";
    }

    void Start(std::function<void(const ProcessStartEvent&)> onStart,
               std::function<void(const ProcessStopEvent&)> onStop) override {
        if (thread_.joinable()) return;
        onStart_ = std::move(onStart);
        onStop_ = std::move(onStop);
        // What arrived before now only tells who created whom; it is not reported.
        ReceiveAvailable(false);
        thread_ = std::thread([this] { Run(); });
    }

private:
    struct Lineage {
        ProcessId Parent = 0;
        bool Executed = false;  // took on a program of its own after it was created
        std::string Image;      // the program last reported for it
        std::optional<Clock::time_point> Ended;
        std::uint64_t StartTime = 0;  // with the id, names the process; 0 when not read
    };

    [[noreturn]] void Fail(const char* what, int error) {
        int saved = error;
        if (socket_ >= 0) ::close(socket_);
        if (wake_ >= 0) ::close(wake_);
        socket_ = wake_ = -1;
        throw ProcessEventsError(SystemError(what, saved));
    }

    bool SendControl(proc_cn_mcast_op operation, std::uint32_t sequence, std::uint32_t ack) {
        alignas(nlmsghdr) char buffer[NLMSG_SPACE(sizeof(cn_msg) + sizeof(operation))] = {};
        auto* header = reinterpret_cast<nlmsghdr*>(buffer);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(operation));
        header->nlmsg_type = NLMSG_DONE;
        auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
        message->id.idx = CN_IDX_PROC;
        message->id.val = CN_VAL_PROC;
        message->seq = sequence;
        message->ack = ack;
        message->len = sizeof(operation);
        std::memcpy(message->data, &operation, sizeof(operation));
        return ::send(socket_, buffer, header->nlmsg_len, 0) >= 0;
    }

    // Asks for the events and waits for the kernel's answer to this very request, known by its
    // ack number (answers to other listeners' requests reach every listener).
    void Subscribe() {
        std::random_device random;
        std::uint32_t sequence = random(), ack = random();
        if (!SendControl(PROC_CN_MCAST_LISTEN, sequence, ack)) Fail("send", errno);
        auto deadline = Clock::now() + kSubscribeTimeout;
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{socket_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                Fail("subscribing", ETIMEDOUT);
            }
            ProcMessage message{};
            while (ReceiveOne(message)) {
                if (message.Event.what != proc_event::PROC_EVENT_NONE || message.Ack != ack + 1) {
                    continue;
                }
                if (message.Event.event_data.ack.err != 0) {
                    Fail("subscribing", static_cast<int>(message.Event.event_data.ack.err));
                }
                return;
            }
        }
    }

    // Reads one datagram without waiting. False when none is queued. Messages that do not come
    // from the kernel, or are not process events, come back with `what` PROC_EVENT_NONE and ack
    // 0 and are passed over by every caller.
    bool ReceiveOne(ProcMessage& out) {
        alignas(nlmsghdr) char buffer[kReceiveBuffer];
        sockaddr_nl sender{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t length = ::recvmsg(socket_, &message, MSG_DONTWAIT);
        if (length < 0) {
            // ENOBUFS: events were lost while the queue was full; the next ones are still good.
            return errno == ENOBUFS || errno == EINTR;
        }
        out = ProcMessage{};
        if (sender.nl_pid != 0) return true;  // only the kernel speaks for the connector
        auto* header = reinterpret_cast<nlmsghdr*>(buffer);
        auto size = static_cast<unsigned>(length);
        if (!NLMSG_OK(header, size) || header->nlmsg_type == NLMSG_ERROR ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg))) {
            return true;
        }
        cn_msg connector;
        std::memcpy(&connector, NLMSG_DATA(header), sizeof connector);
        std::size_t payload = header->nlmsg_len - NLMSG_LENGTH(sizeof(cn_msg));
        if (connector.id.idx != CN_IDX_PROC || connector.id.val != CN_VAL_PROC) return true;
        out.Ack = connector.ack;
        std::memcpy(&out.Event, static_cast<char*>(NLMSG_DATA(header)) + sizeof(cn_msg),
                    std::min({payload, std::size_t{connector.len}, sizeof(proc_event)}));
        return true;
    }

    void ReceiveAvailable(bool deliver) {
        ProcMessage message{};
        while (ReceiveOne(message)) Handle(message.Event, deliver);
    }

    void Run() {
        pollfd ready[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (ready[1].revents != 0) return;
            if (ready[0].revents & (POLLERR | POLLNVAL)) return;
            ReceiveAvailable(true);
        }
    }

    void Handle(const proc_event& event, bool deliver) {
        switch (event.what) {
            case proc_event::PROC_EVENT_FORK: {
                const auto& fork = event.event_data.fork;
                if (fork.child_pid == fork.child_tgid) {
                    lineage_[fork.child_tgid] = Lineage{fork.parent_tgid, false, {}, std::nullopt};
                }
                break;
            }
            case proc_event::PROC_EVENT_EXEC: {
                ProcessId pid = event.event_data.exec.process_tgid;
                lingering_.erase(pid);  // another thread took over the first one's place
                ProcessId creator = CreatorOf(pid);
                Lineage& entry = lineage_[pid];
                entry.Executed = true;
                if (!deliver) break;
                if (auto stat = ReadProcStat(pid)) entry.StartTime = stat->StartTime;
                auto image = ReadImageFileName(pid);
                // Wine's loader runs itself once more for the same program: one start.
                if (!image || *image == entry.Image) break;
                entry.Image = *image;
                Deliver(onStart_, ProcessStartEvent{pid, creator, *image});
                break;
            }
            case proc_event::PROC_EVENT_EXIT: {
                // The kernel tells of each thread that ends, after it has ended. The process
                // ends with its last thread, which need not be its first one (the first thread
                // of a Windows program run by Wine may end long before the others).
                const auto& exit = event.event_data.exit;
                ProcessId pid = exit.process_tgid;
                bool firstThread = exit.process_pid == exit.process_tgid;
                if (!firstThread && !lingering_.contains(pid)) break;
                if (LiveThreadOf(pid) && !IdTakenOver(pid)) {
                    if (firstThread) lingering_.insert(pid);
                    break;
                }
                lingering_.erase(pid);
                Ended(pid, deliver);
                break;
            }
            default:
                break;
        }
    }

    // True when a new process has taken the id over since the one we know of ended.
    bool IdTakenOver(ProcessId pid) {
        auto it = lineage_.find(pid);
        if (it == lineage_.end() || it->second.StartTime == 0) return false;
        auto stat = ReadProcStat(pid);
        return stat && stat->StartTime != it->second.StartTime;
    }

    void Ended(ProcessId pid, bool deliver) {
        if (auto it = lineage_.find(pid); it != lineage_.end()) it->second.Ended = Clock::now();
        if (deliver) Deliver(onStop_, ProcessStopEvent{pid});
        if (++exitsSincePrune_ >= 256) Prune(deliver);
    }

    // The process that asked for `pid` to run: its parent, passing over the short-lived copies
    // that a launcher forks in between and that never run a program of their own (Wine starts
    // each Windows program through a fork of a fork, so that the parent is not kept waiting).
    ProcessId CreatorOf(ProcessId pid) {
        auto it = lineage_.find(pid);
        if (it == lineage_.end() || it->second.Parent <= 0) {
            auto stat = ReadProcStat(pid);
            return stat ? stat->ParentId : 0;
        }
        ProcessId creator = it->second.Parent;
        for (int hops = 0; hops < 16; ++hops) {
            auto parent = lineage_.find(creator);
            if (parent == lineage_.end() || parent->second.Executed || parent->second.Parent <= 0) {
                break;
            }
            creator = parent->second.Parent;
        }
        return creator;
    }

    void Prune(bool deliver) {
        exitsSincePrune_ = 0;
        // The end of a process whose first thread ended earlier, should its last thread's
        // event have been lost.
        for (auto it = lingering_.begin(); it != lingering_.end();) {
            ProcessId pid = *it;
            if (HasLiveThread(pid)) {
                ++it;
                continue;
            }
            it = lingering_.erase(it);
            if (auto entry = lineage_.find(pid); entry != lineage_.end()) {
                entry->second.Ended = Clock::now();
            }
            if (deliver) Deliver(onStop_, ProcessStopEvent{pid});
        }
        auto now = Clock::now();
        std::erase_if(lineage_, [now](const auto& item) {
            const Lineage& lineage = item.second;
            return lineage.Ended && now - *lineage.Ended > kEndedMemory;
        });
        if (lineage_.size() > 65536) {  // exits were lost: keep only what still runs
            std::erase_if(lineage_, [](const auto& item) { return !ReadProcStat(item.first); });
        }
    }

    int socket_ = -1;
    int wake_ = -1;
    std::function<void(const ProcessStartEvent&)> onStart_;
    std::function<void(const ProcessStopEvent&)> onStop_;
    std::unordered_map<ProcessId, Lineage> lineage_;
    // Processes whose first thread has ended while others still run.
    std::unordered_set<ProcessId> lingering_;
    unsigned exitsSincePrune_ = 0;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<IProcessEvents> OpenKernelConnectorEvents() {
    return std::make_unique<KernelConnectorEvents>();
}

}  // namespace platform::linux_detail
