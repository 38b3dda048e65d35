/*
 * Carries one pipe's traffic over a single stream socket to the relay, as frames of a header and a
 * payload. Callers' threads send frames and then sleep on one condition variable, while a detached
 * reader thread takes the relay's answers, records them in the current instance's state and wakes
 * the sleepers. The channel, its listener, its instances and the reader share one state object, so
 * whichever of them lasts longest keeps it alive. Nothing can be sent until a descriptor is
 * attached, and once the link is down it stays down, which ends waits with the first reason given.
 */
#include "platform/linux/pipes/relay_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "wine/pipe_relay_protocol.h"

namespace platform::linux_detail {

using pipe_relay::FrameKind;

namespace {

// One instance of the relay's pipe as this side knows it. Guarded by State::mutex.
struct InstanceState {
    explicit InstanceState(std::uint32_t number) : id(number) {}

    const std::uint32_t id;
    // Tells an answer from none yet; an answer without a listenFailure means the relay is
    // listening.
    bool listenAnswered = false;
    std::optional<std::string> listenFailure;
    // Stays true after the client has gone, so that a short-lived client still counts as having
    // connected; IsConnectedLocked looks at both flags.
    bool connected = false;
    bool gone = false;    // the client's stream has ended
    bool closed = false;  // this side let go of the instance
    // What the client sent and nobody read yet: received[readAt...].
    std::string received;
    std::size_t readAt = 0;
    std::uint32_t consumed = 0;  // read since room was last given back
    // Belongs to the one piece in flight: Write clears it before sending each piece and then waits
    // for it.
    bool sendAnswered = false;
    std::optional<std::string> sendFailure;
};

// A stream may hand over a frame in parts, hence the loop. False covers both an end and an error;
// a size of 0 succeeds without touching the socket, as frames without payload need.
bool ReadExactly(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::recv(fd, buffer, size, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        buffer += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

struct RelayChannel::State : std::enable_shared_from_this<RelayChannel::State> {
    // An attached descriptor is closed here and not in ShutDown: the reader and senders use its
    // number without holding the mutex, and closing it earlier could let the number be reused
    // under them.
    ~State() {
        if (fd >= 0) ::close(fd);
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Moves forward only, from Joining to Joined to Down or straight from Joining to Down.
    enum class Link { Joining, Joined, Down } link = Link::Joining;
    std::string downReason;
    bool relayLetGo = false;  // the link ended from the relay's side
    int fd = -1;
    std::uint32_t nextInstance = 1;
    // The one instance whose frames are accepted; empty before the first Listen, after Close and
    // after a failed Listen.
    std::shared_ptr<InstanceState> current;
    // The outcome of the first Listen, kept for WaitUntilListening even when later instances come
    // and go.
    bool answeredOnce = false;
    std::optional<std::string> firstAnswer;

    // Separate from `mutex` because a send may block, and the reader must still be able to take
    // frames meanwhile. SendFrame may take `mutex` while holding this one, so never take this one
    // while holding `mutex`.
    std::mutex writeMutex;  // one frame at a time on the link

    bool Down() const { return link == Link::Down; }

    // The empty lock matters: a waiter that has just found its condition false holds the mutex
    // until it sleeps, so passing through the mutex first keeps the wakeup from falling in
    // between.
    void Notify() {
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    }

    // The first reason wins; later calls change nothing. Shutting the socket down makes a blocked
    // recv or sendmsg return, which is how the reader thread is brought to its end.
    void ShutDown(const std::string& why) {
        std::lock_guard lock(mutex);
        if (link == Link::Down) return;
        link = Link::Down;
        downReason = why;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        changed.notify_all();
    }

    // Writes one frame; false when the link is down or broke.
    bool SendFrame(FrameKind kind, std::uint32_t instance, std::string_view payload = {}) {
        int target = -1;
        {
            std::lock_guard lock(mutex);
            if (link != Link::Joined) return false;
            target = fd;
        }
        const auto header =
            pipe_relay::EncodeHeader({kind, instance, static_cast<std::uint32_t>(payload.size())});
        // Held until the whole frame is out, since a partly sent frame must not be followed by
        // bytes of another.
        std::lock_guard writeLock(writeMutex);
        iovec parts[2] = {{const_cast<char*>(header.data()), header.size()},
                          {const_cast<char*>(payload.data()), payload.size()}};
        std::size_t left = header.size() + payload.size();
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        while (left > 0) {
            // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE that
            // would end the process.
            const ssize_t count = ::sendmsg(target, &message, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                ShutDown(std::string("the link to the pipe relay broke: ") + std::strerror(errno));
                return false;
            }
            left -= static_cast<std::size_t>(count);
            // Skip what went out.
            std::size_t sent = static_cast<std::size_t>(count);
            // If the parts held 10 and 100 bytes and 40 went out, the first part is dropped, 30
            // remain to skip, and the second part then starts 30 bytes in with 70 left. An empty
            // payload is dropped along with the header.
            while (message.msg_iovlen > 0 && sent >= message.msg_iov[0].iov_len) {
                sent -= message.msg_iov[0].iov_len;
                ++message.msg_iov;
                --message.msg_iovlen;
            }
            if (message.msg_iovlen > 0) {
                message.msg_iov[0].iov_base =
                    static_cast<char*>(message.msg_iov[0].iov_base) + sent;
                message.msg_iov[0].iov_len -= sent;
            }
        }
        return true;
    }

    // Reads the relay's frames until the link ends. On the channel's own thread.
    void ReadFrames() {
        std::string why = "the link to the pipe relay ended";
        for (;;) {
            char header[pipe_relay::kHeaderSize];
            if (!ReadExactly(fd, header, sizeof(header))) {
                std::lock_guard lock(mutex);
                // Our own ShutDown also ends the read, so the end counts as the relay's only if
                // the link was not down already.
                relayLetGo = link != Link::Down;
                break;
            }
            const pipe_relay::FrameHeader frame = pipe_relay::DecodeHeader(header);
            // Checked before the payload is allocated, because the length comes from the other
            // process.
            if (frame.length > pipe_relay::kMaxPayload) {
                why = "the pipe relay sent a frame that is too long";
                break;
            }
            std::string payload(frame.length, '\0');
            if (!ReadExactly(fd, payload.data(), payload.size())) break;
            if (auto fault = Take(frame, std::move(payload))) {
                why = *fault;
                break;
            }
        }
        ShutDown(why);
    }

    // Hands one frame to the instance it concerns; a fault of the relay's, if it is one.
    std::optional<std::string> Take(const pipe_relay::FrameHeader& frame, std::string payload) {
        std::lock_guard lock(mutex);
        const std::shared_ptr<InstanceState> instance = current;
        // Ids are not reused, so a late frame for a closed instance cannot reach its successor.
        // Its payload has already been read, which keeps the stream aligned on the next header.
        if (!instance || instance->id != frame.instance) {
            return std::nullopt;  // about an instance that is gone: stale
        }
        switch (frame.kind) {
            case FrameKind::Listening:
            case FrameKind::ListenFailed:
                instance->listenAnswered = true;
                if (frame.kind == FrameKind::ListenFailed) instance->listenFailure = payload;
                if (!answeredOnce) {
                    answeredOnce = true;
                    firstAnswer = instance->listenFailure;
                }
                break;
            case FrameKind::Connected:
                instance->connected = true;
                break;
            case FrameKind::Received:
                // Bounds what one instance can hold unread. The subtraction cannot wrap, as readAt
                // never passes the end of received.
                if (instance->received.size() - instance->readAt + payload.size() >
                    pipe_relay::kWindow) {
                    return "the pipe relay sent more than there was room for";
                }
                instance->received.append(payload);
                break;
            case FrameKind::Sent:
            case FrameKind::SendFailed:
                instance->sendAnswered = true;
                if (frame.kind == FrameKind::SendFailed) instance->sendFailure = payload;
                break;
            case FrameKind::Gone:
                instance->gone = true;
                break;
            default:
                return "the pipe relay sent an unknown frame";
        }
        // All waiters share this condition variable with different conditions, so waking just one
        // could wake the wrong one.
        changed.notify_all();
        return std::nullopt;
    }

    // Makes the relay's next instance and waits for its answer. Throws PipeError.
    std::shared_ptr<InstanceState> Listen() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return link != Link::Joining; });
        if (Down()) throw PipeError("cannot create the pipe: " + downReason);
        if (current && !current->closed) {
            throw PipeError("cannot create the pipe: an instance of it is still open");
        }
        auto instance = std::make_shared<InstanceState>(nextInstance++);
        // Must be set before the Listen frame goes out, or a quick answer would be dropped as
        // stale.
        current = instance;
        lock.unlock();
        // The result can be ignored: a failed send here means the link is down, and that ends the
        // wait below. The mutex is released first because SendFrame takes it itself.
        SendFrame(FrameKind::Listen, instance->id);
        lock.lock();
        changed.wait(lock, [&] { return instance->listenAnswered || Down(); });
        if (!instance->listenAnswered) throw PipeError("cannot create the pipe: " + downReason);
        if (instance->listenFailure) {
            // Frees the place, so that a later Listen can try again with a new id.
            current.reset();
            throw PipeError("cannot create the pipe: " + *instance->listenFailure);
        }
        return instance;
    }
};

namespace {

using State = RelayChannel::State;

class RelayInstance final : public IPipeInstance {
public:
    RelayInstance(std::shared_ptr<State> channel, std::shared_ptr<InstanceState> instance)
        : channel_(std::move(channel)), instance_(std::move(instance)) {}
    ~RelayInstance() override { Close(); }
    RelayInstance(const RelayInstance&) = delete;
    RelayInstance& operator=(const RelayInstance&) = delete;

    bool WaitForConnection(std::stop_token stop) override {
        // Must be made before the lock is taken: if stop was already requested the callback runs
        // right here and takes the mutex. At return the lock is released first, so a callback
        // still running can finish.
        const std::stop_callback wake(stop, [this] { channel_->Notify(); });
        std::unique_lock lock(channel_->mutex);
        channel_->changed.wait(lock, [&] {
            return instance_->connected || instance_->closed || channel_->Down() ||
                   stop.stop_requested();
        });
        // Closing and stopping come before a connection, and a connection before a link that is
        // down.
        if (instance_->closed || stop.stop_requested()) return false;
        if (instance_->connected) return true;
        throw PipeError("waiting for a pipe client failed: " + channel_->downReason);
    }

    // Blocks until there is data or none can come. Data received before the client left or the
    // link fell is still handed out; 0 then marks the end. After Close, unread data is dropped.
    std::size_t Read(std::span<char> buffer) override {
        std::unique_lock lock(channel_->mutex);
        InstanceState& instance = *instance_;
        channel_->changed.wait(lock, [&] {
            return instance.readAt < instance.received.size() || instance.gone || instance.closed ||
                   channel_->Down();
        });
        if (instance.closed || instance.readAt == instance.received.size()) return 0;
        const std::size_t count =
            std::min(buffer.size(), instance.received.size() - instance.readAt);
        std::memcpy(buffer.data(), instance.received.data() + instance.readAt, count);
        instance.readAt += count;
        // Moves the rest to the front only once at least half has been read, so the bytes moved
        // never outnumber those dropped. With 100 received, nothing moves at 40 read; at 60 read,
        // the remaining 40 move.
        if (instance.readAt * 2 >= instance.received.size()) {
            instance.received.erase(0, instance.readAt);
            instance.readAt = 0;
        }
        // Room goes back to the relay in large steps, not for every read.
        instance.consumed += static_cast<std::uint32_t>(count);
        std::uint32_t room = 0;
        // With a window of 1000, for example, a read of 300 gives nothing back, and a second one
        // of 300 gives back 600 and starts again at 0.
        if (instance.consumed >= pipe_relay::kWindow / 2)
            room = std::exchange(instance.consumed, 0);
        const std::uint32_t id = instance.id;
        lock.unlock();
        if (room > 0) {
            char bytes[4];
            pipe_relay::PutUint32(bytes, room);
            channel_->SendFrame(FrameKind::Window, id, std::string_view(bytes, sizeof(bytes)));
        }
        return count;
    }

    void Write(std::string_view bytes) override {
        // There is one sendAnswered flag per instance, so two writers at once could take each
        // other's answers.
        std::lock_guard oneWriter(writeMutex_);
        // The body runs once even for empty input, which therefore goes out as one empty Send
        // frame. Longer input is sent piece by piece, each answered before the next, so a failure
        // can come after earlier pieces were sent.
        do {
            const std::string_view piece = bytes.substr(0, pipe_relay::kMaxPayload);
            {
                std::lock_guard lock(channel_->mutex);
                if (!IsConnectedLocked())
                    throw PipeError("pipe write failed: no client is connected");
                // Cleared before the send, so the previous piece's answer cannot end this wait; an
                // answer arriving before the wait begins stays recorded.
                instance_->sendAnswered = false;
                instance_->sendFailure.reset();
            }
            if (!channel_->SendFrame(FrameKind::Send, instance_->id, piece)) {
                throw PipeError("pipe write failed: the link to the pipe relay is down");
            }
            std::unique_lock lock(channel_->mutex);
            channel_->changed.wait(lock, [&] {
                return instance_->sendAnswered || instance_->closed || channel_->Down();
            });
            if (!instance_->sendAnswered) throw PipeError("pipe write failed: the pipe was closed");
            if (instance_->sendFailure)
                throw PipeError("pipe write failed: " + *instance_->sendFailure);
            bytes.remove_prefix(piece.size());
        } while (!bytes.empty());
    }

    bool IsConnected() const override {
        std::lock_guard lock(channel_->mutex);
        return IsConnectedLocked();
    }

    // Wakes whoever is blocked in this instance, then tells the relay. Giving up `current` first
    // makes further frames for it stale and lets the next Listen proceed. A second call does
    // nothing, so the destructor may follow an explicit Close.
    void Close() override {
        {
            std::lock_guard lock(channel_->mutex);
            if (instance_->closed) return;
            instance_->closed = true;
            if (channel_->current == instance_) channel_->current.reset();
            channel_->changed.notify_all();
        }
        channel_->SendFrame(FrameKind::Close, instance_->id);
    }

private:
    // The caller holds the channel's mutex.
    bool IsConnectedLocked() const {
        return instance_->connected && !instance_->gone && !instance_->closed && !channel_->Down();
    }

    const std::shared_ptr<State> channel_;
    const std::shared_ptr<InstanceState> instance_;
    std::mutex writeMutex_;
};

class RelayListener final : public IPipeListener {
public:
    explicit RelayListener(std::shared_ptr<State> channel) : channel_(std::move(channel)) {}

    // Blocks until the link has joined and the relay has answered; throws PipeError if either
    // fails.
    std::unique_ptr<IPipeInstance> CreateInstance() override {
        return std::make_unique<RelayInstance>(channel_, channel_->Listen());
    }

private:
    const std::shared_ptr<State> channel_;
};

}  // namespace

RelayChannel::RelayChannel() : state_(std::make_shared<State>()) {}

// The detached reader holds the state itself, so it would go on reading if the link were not shut
// down here.
RelayChannel::~RelayChannel() {
    Shutdown("the pipe relay was let go");
}

// Takes ownership of `fd` in every case: it is closed at once if the link is already down, as when
// the relay was stopped during its join, or if one was attached before.
void RelayChannel::Attach(int fd) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->Down() || state_->fd >= 0) {
            ::close(fd);
            return;
        }
        // Set together with the link under the mutex, so that whoever sees Joined also sees a
        // valid descriptor.
        state_->fd = fd;
        state_->link = State::Link::Joined;
        state_->changed.notify_all();
    }
    std::thread([state = state_] { state->ReadFrames(); }).detach();
}

void RelayChannel::Shutdown(const std::string& why) {
    state_->ShutDown(why);
}

bool RelayChannel::RelayLetGo() const {
    std::lock_guard lock(state_->mutex);
    if (state_->relayLetGo) return true;
    // After our own shutdown the socket would report a hangup too, so a link that is down says
    // nothing about the relay.
    if (state_->link != State::Link::Joined) return false;
    pollfd link{state_->fd, POLLRDHUP, 0};
    // Asks without waiting, and notices the relay's end even while the reader still has earlier
    // frames to take.
    return ::poll(&link, 1, 0) == 1 && (link.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::unique_ptr<IPipeListener> RelayChannel::MakeListener() {
    return std::make_unique<RelayListener>(state_);
}

std::optional<std::string> RelayChannel::WaitUntilListening() {
    std::unique_lock lock(state_->mutex);
    // The first answer comes in reply to a Listen, so an instance must be created on another
    // thread or beforehand; otherwise this waits until the link goes down.
    state_->changed.wait(lock, [&] { return state_->answeredOnce || state_->Down(); });
    if (state_->answeredOnce) return state_->firstAnswer;
    return state_->downReason;
}

}  // namespace platform::linux_detail
