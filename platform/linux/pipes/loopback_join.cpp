#include "platform/linux/pipes/loopback_join.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/linux/network/loopback_peer_owner.h"
#include "platform/pipes/pipe_listener.h"
#include "wine/pipe_relay_protocol.h"

namespace platform::linux_detail {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many connections of our own user may be sending their token at once; more are
// closed at once. Other users' connections are closed before they count.
constexpr std::size_t kMostPending = 16;
constexpr int kListenBacklog = 64;
constexpr int kAcceptsPerRound = 64;

[[noreturn]] void ThrowError(const std::string& what) {
    throw PipeError(what + ": " + std::strerror(errno));
}

// Gives two digits for each random byte, so 0x3F becomes "3f". getrandom may be interrupted or
// return fewer bytes than asked, hence the loop.
std::string RandomToken() {
    unsigned char bytes[pipe_relay::kTokenBytes];
    std::size_t filled = 0;
    while (filled < sizeof(bytes)) {
        const ssize_t count = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) ThrowError("no random token can be made");
        filled += static_cast<std::size_t>(count);
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0F];
    }
    return token;
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// Does not close `fd` itself: Accept has to. An `fd` of -1 marks an entry to be erased.
struct Pending {
    int fd;
    Clock::time_point deadline;
    std::string received;
};

// The cast cuts off part of a millisecond, so one is added: 0.4 ms left gives 1, not 0, which
// would make poll return at once over and over. A time long past gives 0, and the upper bound only
// makes the loop poll again.
int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

}  // namespace

LoopbackJoin::LoopbackJoin() : token_(RandomToken()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) ThrowError("cannot open a loopback socket");
    // The port stays 0, so the kernel picks one at bind; getsockname then writes it back into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd_, kListenBacklog) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here;
        // errno is kept because close may change it before ThrowError reads it.
        const int error = errno;
        ::close(listenFd_);
        errno = error;
        ThrowError("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackJoin::~LoopbackJoin() {
    if (listenFd_ >= 0) ::close(listenFd_);
}

int LoopbackJoin::Accept(Clock::time_point deadline, int wakeFd,
                         std::chrono::milliseconds perConnection) {
    const std::string expected = token_ + "\n";
    std::vector<Pending> pending;
    int joined = -1;
    while (joined < 0 && listenFd_ >= 0 && Clock::now() < deadline) {
        // Entry i of `pending` is waits[i + 2]. That holds only while `pending` is unchanged, so
        // erasing and adding come after the reading loop.
        std::vector<pollfd> waits = {{listenFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        Clock::time_point next = deadline;
        for (const Pending& connection : pending) {
            waits.push_back({connection.fd, POLLIN, 0});
            // Waking at the earliest deadline closes a silent connection on time.
            next = std::min(next, connection.deadline);
        }
        if (::poll(waits.data(), waits.size(), MillisecondsUntil(next)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A wake wins over a token that arrived in the same round; the descriptor is not read, so
        // it stays readable.
        if (waits[1].revents != 0) break;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& connection = pending[i];
            bool drop = Clock::now() >= connection.deadline;
            if (waits[i + 2].revents != 0 && !drop) {
                char buffer[pipe_relay::kTokenLineSize];
                // Asks for no more than the rest of the token line, so what follows it stays in
                // the socket for the caller. This is at least 1, as a complete line is joined or
                // dropped in its own round; a count of 0 thus means the other end has closed.
                const std::size_t wanted = expected.size() - connection.received.size();
                const ssize_t count = ::recv(connection.fd, buffer, wanted, 0);
                if (count > 0) connection.received.append(buffer, static_cast<std::size_t>(count));
                drop = count <= 0 || (connection.received.size() == expected.size() &&
                                      !SameBytes(connection.received, expected));
                if (!drop && connection.received.size() == expected.size()) {
                    // Taking the descriptor out leaves -1 behind, so the entry is erased without
                    // closing the joined connection.
                    joined = std::exchange(connection.fd, -1);
                    drop = true;
                }
            }
            if (drop) {
                if (connection.fd >= 0) ::close(connection.fd);
                connection.fd = -1;
            }
        }
        std::erase_if(pending, [](const Pending& connection) { return connection.fd < 0; });
        // Takes the connections waiting, a round's worth at most (the ones taken are read in
        // the next round, also while others keep connecting), so that nobody's pile of them
        // keeps ours out.
        for (int taken = 0;
             joined < 0 && (waits[0].revents & POLLIN) != 0 && taken < kAcceptsPerRound; ++taken) {
            // The listener does not block, so an empty queue ends this loop. On Linux the accepted
            // socket does not inherit that and is a blocking one.
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            if (pending.size() < kMostPending && IsOwnUsersLoopbackPeer(fd)) {
                // The time runs from here and is not extended by bytes arriving one at a time.
                pending.push_back({fd, Clock::now() + perConnection, {}});
            } else {
                ::close(fd);
            }
        }
    }
    for (const Pending& connection : pending) ::close(connection.fd);
    ::close(listenFd_);
    // Keeps the destructor from closing the number again, and makes a later Accept return -1
    // without waiting.
    listenFd_ = -1;
    return joined;
}

}  // namespace platform::linux_detail
