#include "platform/network/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/network/http_request_head.h"
#include "platform/linux/network/loopback_peer_owner.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Every connection is served by one thread that waits on all of them at once, so a connection
// that sends slowly or not at all holds up nobody else. Any local user can reach the port; a
// connection from another user's process is closed as soon as it is taken, before anything is
// read from it, so it can neither end the wait nor hold a place.

// A connection must have sent its request line and headers, all of them, this soon after it
// was taken; a browser sends them at once. A slow sender is dropped then.
constexpr auto kHeaderDeadline = std::chrono::seconds(10);
// An answer must have been taken by the other side this soon after it was ready.
constexpr auto kAnswerDeadline = std::chrono::seconds(5);
// A request's line and headers may not be longer than this.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Connections held at once; a new one beyond this drops the oldest that has not sent its
// request yet, so that holding connections open never keeps a real request out.
constexpr std::size_t kMaxConnections = 32;
constexpr int kListenBacklog = 1024;
constexpr int kAcceptsPerRound = 64;

constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kServerError =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string RedirectAnswer(const std::string& location) {
    std::string header;
    for (char c : location) {
        if (c != '\r' && c != '\n') header.push_back(c);
    }
    return "HTTP/1.1 302 Found\r\nLocation: " + header +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct Connection {
    enum class State { Reading, AwaitingAnswer, Answering };

    Socket socket;
    State state = State::Reading;
    Clock::time_point deadline;
    std::string received;
    std::string answer;
    std::size_t sent = 0;

    void Answer(std::string_view text) {
        answer = text;
        sent = 0;
        state = State::Answering;
        deadline = Clock::now() + kAnswerDeadline;
    }
};

class PollLoopbackListener final : public ILoopbackListener {
public:
    explicit PollLoopbackListener(std::string path) : path_(std::move(path)) {
        listening_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (listening_.Get() < 0) Fail("cannot open a socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listening_.Get(), reinterpret_cast<const sockaddr*>(&address),
                   sizeof(address)) != 0) {
            Fail("cannot listen on 127.0.0.1");
        }
        if (::listen(listening_.Get(), kListenBacklog) != 0)
            Fail("cannot accept connections on 127.0.0.1");
        socklen_t length = sizeof(address);
        if (::getsockname(listening_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Fail("cannot read the listener's port");
        }
        port_ = ntohs(address.sin_port);
        wake_ = Socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (wake_.Get() < 0) Fail("cannot make the listener's wake-up event");
        thread_ = std::thread([this] { Run(); });
    }

    ~PollLoopbackListener() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        Wake();
        thread_.join();
    }

    int Port() const override { return port_; }

    std::optional<LoopbackRequest> WaitForRequest(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return taken_.has_value(); });
        return taken_;
    }

    void Redirect(const std::string& location) override {
        {
            std::lock_guard lock(mutex_);
            if (!taken_ || answer_) return;
            answer_ = location;
        }
        Wake();
    }

private:
    [[noreturn]] static void Fail(const std::string& what) {
        throw LoopbackListenerError(what + ": " + std::strerror(errno));
    }

    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_.Get(), &one, sizeof(one));
    }

    void Run() {
        std::vector<pollfd> waits;
        std::vector<Connection*> waiting;
        for (;;) {
            const bool stopping = TakeNews();
            if (stopping) {
                // The port closes first; what is left is the unanswered request's 500.
                listening_.Close();
                std::erase_if(connections_, [](const Connection& c) {
                    return c.state == Connection::State::Reading;
                });
                if (connections_.empty()) return;
            }

            waits.clear();
            waiting.clear();
            waits.push_back({wake_.Get(), POLLIN, 0});
            if (listening_.Get() >= 0) waits.push_back({listening_.Get(), POLLIN, 0});
            const std::size_t firstConnection = waits.size();
            Clock::time_point next = Clock::time_point::max();
            for (Connection& c : connections_) {
                if (c.state == Connection::State::AwaitingAnswer) continue;
                waits.push_back(
                    {c.socket.Get(),
                     static_cast<short>(c.state == Connection::State::Reading ? POLLIN : POLLOUT),
                     0});
                waiting.push_back(&c);
                next = std::min(next, c.deadline);
            }
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
                timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
            }
            if (::poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) return;

            if (waits[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t ignored = ::read(wake_.Get(), &count, sizeof(count));
            }
            for (std::size_t i = firstConnection; i < waits.size(); ++i) {
                if (waits[i].revents != 0) Serve(*waiting[i - firstConnection]);
            }
            if (listening_.Get() >= 0 && waits[1].revents != 0) Accept();
            DropEnded();
        }
    }

    // Takes up an answer or the end asked for by another thread; true when the listener ends.
    bool TakeNews() {
        std::lock_guard lock(mutex_);
        for (Connection& c : connections_) {
            if (c.state != Connection::State::AwaitingAnswer) continue;
            if (answer_) {
                c.Answer(RedirectAnswer(*answer_));
            } else if (stopping_) {
                c.Answer(kServerError);
            }
        }
        return stopping_;
    }

    // Takes the connections waiting, a round's worth at most: while others keep connecting, the
    // ones taken are still served.
    void Accept() {
        for (int taken = 0; taken < kAcceptsPerRound; ++taken) {
            Socket socket(
                ::accept4(listening_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (socket.Get() < 0) return;
            if (!linux_detail::IsOwnUsersLoopbackPeer(socket.Get())) continue;
            if (connections_.size() >= kMaxConnections) {
                const auto oldest = std::find_if(
                    connections_.begin(), connections_.end(),
                    [](const Connection& c) { return c.state == Connection::State::Reading; });
                if (oldest == connections_.end()) continue;  // every place is answering: refused
                connections_.erase(oldest);
            }
            Connection& c = connections_.emplace_back();
            c.socket = std::move(socket);
            c.deadline = Clock::now() + kHeaderDeadline;
        }
    }

    void Serve(Connection& c) {
        if (c.state == Connection::State::Reading) {
            Read(c);
        } else if (c.state == Connection::State::Answering) {
            Send(c);
        }
    }

    void Read(Connection& c) {
        char buffer[4096];
        const ssize_t got = ::recv(c.socket.Get(), buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
            c.socket.Close();
            return;
        }
        c.received.append(buffer, static_cast<std::size_t>(got));
        if (!linux_adapter::RequestHeadEnd(c.received)) {
            if (c.received.size() > kMaxHeaderBytes) c.socket.Close();
            return;
        }
        const std::optional<LoopbackRequest> request = linux_adapter::ParseRequestLine(c.received);
        c.received.clear();
        if (!request) {
            c.Answer(kBadRequest);
        } else if (!Take(*request)) {
            c.Answer(kNotFound);
        } else {
            c.state = Connection::State::AwaitingAnswer;
            return;
        }
        Send(c);
    }

    // Takes the request when it is the first for the listener's path; false when it is not.
    bool Take(const LoopbackRequest& request) {
        {
            std::lock_guard lock(mutex_);
            if (taken_ || stopping_ || request.Method != "GET" ||
                !linux_adapter::TargetIsAtOrBelow(request.Target, path_)) {
                return false;
            }
            taken_ = request;
        }
        changed_.notify_all();
        return true;
    }

    void Send(Connection& c) {
        while (c.sent < c.answer.size()) {
            const ssize_t sent = ::send(c.socket.Get(), c.answer.data() + c.sent,
                                        c.answer.size() - c.sent, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (sent <= 0) break;
            c.sent += static_cast<std::size_t>(sent);
        }
        c.socket.Close();
    }

    // Forgets connections that are closed or whose time is up.
    void DropEnded() {
        const Clock::time_point now = Clock::now();
        std::erase_if(connections_, [now](const Connection& c) {
            return c.socket.Get() < 0 ||
                   (c.state != Connection::State::AwaitingAnswer && c.deadline <= now);
        });
    }

    const std::string path_;
    Socket listening_;
    Socket wake_;
    int port_ = 0;
    std::list<Connection> connections_;  // the loop thread's alone
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<LoopbackRequest> taken_;
    std::optional<std::string> answer_;  // the redirect's location once answered
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<ILoopbackListener> ListenOnLoopback(const std::string& path) {
    return std::make_unique<PollLoopbackListener>(path);
}

}  // namespace platform
