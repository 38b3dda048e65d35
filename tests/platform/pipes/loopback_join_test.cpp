#include "platform/linux/pipes/loopback_join.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "tests/support/other_user.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::linux_detail::LoopbackJoin;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the other end closes `fd` within `timeout` (a reset, when what was sent is left
// unread, is a close too).
bool ClosedByOtherEnd(int fd, std::chrono::milliseconds timeout = 5s) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Connects as the user `uid` in a child process, sends `text` and tells by its exit status
// whether the connection was closed on it (0), stayed open (1) or could not be made (2).
int TryAsOtherUser(int port, const std::string& text, uid_t uid) {
    return test_support::RunAsUser(uid, [&] {
        const int fd = Connect(port);
        if (fd < 0) return 2;
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        return ClosedByOtherEnd(fd) ? 0 : 1;
    });
}

TEST(LoopbackJoin, OnlyTheConnectionThatSendsTheTokenJoins) {
    LoopbackJoin join;
    ASSERT_GT(join.Port(), 0);
    ASSERT_EQ(join.Token().size(), 64u);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    auto accepting = std::async(std::launch::async,
                                [&] { return join.Accept(Clock::now() + 20s, wake, 300ms); });

    // Guesses, a connection that says nothing, and one that holds a connection open: all closed
    // without effect, while the one with the token still gets in.
    const int silent = Connect(join.Port());
    std::string guess = join.Token();
    guess[10] = guess[10] == '0' ? '1' : '0';
    const int wrong = Connect(join.Port());
    ::send(wrong, (guess + "\n").data(), guess.size() + 1, MSG_NOSIGNAL);
    const int partial = Connect(join.Port());
    ::send(partial, join.Token().data(), 20, MSG_NOSIGNAL);
    ::close(partial);
    EXPECT_TRUE(ClosedByOtherEnd(wrong));
    EXPECT_TRUE(ClosedByOtherEnd(silent));
    if (test_support::RunsAsRoot()) {
        EXPECT_EQ(TryAsOtherUser(join.Port(), guess + "\n", test_support::kNobody), 0);
    }

    const int relay = Connect(join.Port());
    const std::string line = join.Token() + "\n" + "frames";
    ::send(relay, line.data(), line.size(), MSG_NOSIGNAL);
    const int joined = accepting.get();
    ASSERT_GE(joined, 0);
    char rest[6];
    ASSERT_EQ(::recv(joined, rest, sizeof(rest), MSG_WAITALL), 6);
    EXPECT_EQ(std::string(rest, 6), "frames");  // nothing after the token line was taken
    EXPECT_EQ(Connect(join.Port()), -1);        // one join only: nobody listens any more
    for (const int fd : {silent, wrong, relay, joined, wake}) ::close(fd);
}

TEST(LoopbackJoin, GivesUpAtItsDeadlineOrWhenWoken) {
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    {
        LoopbackJoin join;
        const auto before = Clock::now();
        EXPECT_EQ(join.Accept(before + 200ms, wake), -1);
        EXPECT_GE(Clock::now() - before, 200ms);
    }
    LoopbackJoin join;
    auto accepting =
        std::async(std::launch::async, [&] { return join.Accept(Clock::now() + 20s, wake); });
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(wake, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
    EXPECT_EQ(accepting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(accepting.get(), -1);
    ::close(wake);
}

// A process of another user holding `count` connections to the port, which say nothing, for as
// long as the object lives.
class OtherUsersConnections {
public:
    OtherUsersConnections(int port, int count) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        child_ = test_support::StartAsUser(test_support::kNobody, [&] {
            ::close(release[1]);
            int made = 0;
            for (int i = 0; i < count; ++i) made += Connect(port) >= 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &made, sizeof(made));
            char byte;
            [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);
            return 0;
        });
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        if (::read(ready[0], &made_, sizeof(made_)) != static_cast<ssize_t>(sizeof(made_))) {
            made_ = 0;
        }
        ::close(ready[0]);
    }
    ~OtherUsersConnections() {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) test_support::WaitForChild(child_);
    }
    OtherUsersConnections(const OtherUsersConnections&) = delete;
    OtherUsersConnections& operator=(const OtherUsersConnections&) = delete;

    int Made() const { return made_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    int made_ = 0;
};

TEST(LoopbackJoin, AnotherUsersPileOfSilentConnectionsKeepsTheRelayOut) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "connecting as another user needs root";
    LoopbackJoin join;
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    // Each connection would have long enough to send a token to hold its place until ours comes.
    auto accepting =
        std::async(std::launch::async, [&] { return join.Accept(Clock::now() + 20s, wake, 20s); });

    // Another user's process holds more silent connections than may be pending, until the end.
    OtherUsersConnections other(join.Port(), 24);
    EXPECT_EQ(other.Made(), 24);

    const int relay = Connect(join.Port());
    const std::string line = join.Token() + "\n";
    ::send(relay, line.data(), line.size(), MSG_NOSIGNAL);
    ASSERT_EQ(accepting.wait_for(15s), std::future_status::ready);
    const int joined = accepting.get();
    EXPECT_GE(joined, 0);

    for (const int fd : {relay, joined, wake}) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace
