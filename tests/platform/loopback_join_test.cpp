#include "platform/linux/loopback_join.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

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

// True when the other end closes `fd` within `timeout`.
bool ClosedByOtherEnd(int fd, std::chrono::milliseconds timeout = 5s) {
    pollfd readable{fd, POLLIN, 0};
    char byte;
    return ::poll(&readable, 1, static_cast<int>(timeout.count())) == 1 &&
           ::recv(fd, &byte, 1, 0) == 0;
}

// Connects as the user `uid` in a child process, sends `text` and tells by its exit status
// whether the connection was closed on it (0), stayed open (1) or could not be made (2).
int TryAsOtherUser(int port, const std::string& text, uid_t uid) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresuid(uid, uid, uid) != 0) ::_exit(2);
        const int fd = Connect(port);
        if (fd < 0) ::_exit(2);
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        ::_exit(ClosedByOtherEnd(fd) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    if (::geteuid() == 0) {
        EXPECT_EQ(TryAsOtherUser(join.Port(), guess + "\n", 65534), 0);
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

}  // namespace
