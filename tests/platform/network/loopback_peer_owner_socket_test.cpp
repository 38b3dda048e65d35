// The peer-owner look-up against real connections on 127.0.0.0/8, from this process and from a
// process of another user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/linux/network/loopback_peer_owner.h"
#include "platform/linux/posix/descriptor.h"
#include "tests/support/other_user.h"

namespace {

using platform::linux_detail::Descriptor;
using platform::linux_detail::EndsOf;
using platform::linux_detail::FindPeerBySocketDiag;
using platform::linux_detail::FindPeerInProcNet;
using platform::linux_detail::IsOwnUsersLoopbackPeer;
using platform::linux_detail::LoopbackPeerBelongsTo;
using platform::linux_detail::PeerLookup;

// The port is given in host order; 0 lets the kernel choose one at bind.
sockaddr_in Address(const char* host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// A client socket from `from` (any port) connected to 127.0.0.1:`port`; -1 when it cannot.
int Connect(int port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = Address(from, 0);
    const sockaddr_in target = Address("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class LoopbackPeerOwnerTest : public ::testing::Test {
protected:
    // Binds to port 0 and then asks getsockname which port the kernel chose, so test runs side by
    // side do not compete for a fixed number.
    void SetUp() override {
        const sockaddr_in address = Address("127.0.0.1", 0);
        socklen_t length = sizeof(address);
        sockaddr_in bound{};
        ASSERT_EQ(
            ::bind(listening_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
            0);
        ASSERT_EQ(::listen(listening_.Get(), 16), 0);
        ASSERT_EQ(::getsockname(listening_.Get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        port_ = ntohs(bound.sin_port);
    }

    // Can follow Connect on the same thread: the kernel completes the handshake into the listen
    // queue, so connect returns before anything has been accepted.
    int Accept() { return ::accept4(listening_.Get(), nullptr, nullptr, SOCK_CLOEXEC); }

    // Both ways of asking find the peer of `connection` held by `owner`.
    static void ExpectBothTablesName(int connection, uid_t owner) {
        const auto ends = EndsOf(connection);
        ASSERT_TRUE(ends.has_value());
        // Each source is asked directly, so a wrong answer from one cannot be hidden by a right
        // one from the other.
        const PeerLookup lookups[] = {FindPeerBySocketDiag(ends->Own, ends->Peer),
                                      FindPeerInProcNet(ends->Own, ends->Peer)};
        for (const PeerLookup& lookup : lookups) {
            EXPECT_TRUE(lookup.Answered);
            ASSERT_TRUE(lookup.Socket.has_value());
            EXPECT_EQ(lookup.Socket->Owner, owner);
            // The kernel's table shows inode 0 for a socket that no process holds.
            EXPECT_NE(lookup.Socket->Inode, 0u);
            EXPECT_TRUE(lookup.Socket->Local == ends->Peer);
        }
    }

    Descriptor listening_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port_ = 0;
};

TEST_F(LoopbackPeerOwnerTest, OurOwnConnectionsFromAnyLoopbackAddressAreOurs) {
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.1.2.3"}) {
        SCOPED_TRACE(from);
        const Descriptor client(Connect(port_, from));
        ASSERT_GE(client.Get(), 0);
        const Descriptor accepted(Accept());
        EXPECT_TRUE(IsOwnUsersLoopbackPeer(accepted.Get()));
        ExpectBothTablesName(accepted.Get(), ::getuid());
        // The same connection asked about with a neighbouring uid shows that the owner is really
        // compared.
        EXPECT_FALSE(LoopbackPeerBelongsTo(accepted.Get(), ::getuid() + 1));
    }
}

TEST_F(LoopbackPeerOwnerTest, AnotherUsersConnectionIsTheirs) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "connecting as another user needs root";
    int ready[2];
    // The child reports on `ready` once connected, then blocks on `release` with its socket open.
    // If it exited earlier, the connection would lose its owner before the look-ups ran.
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const int port = port_;
    const pid_t other = test_support::StartAsUser(test_support::kNobody, [&] {
        const int fd = Connect(port);
        if (fd < 0) return 1;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        char byte;
        [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const Descriptor accepted(Accept());

    // This test runs as root, so it also shows that root does not count other users' connections
    // as its own.
    EXPECT_FALSE(IsOwnUsersLoopbackPeer(accepted.Get()));
    EXPECT_TRUE(LoopbackPeerBelongsTo(accepted.Get(), test_support::kNobody));
    ExpectBothTablesName(accepted.Get(), test_support::kNobody);

    ASSERT_EQ(::write(release[1], "g", 1), 1);
    EXPECT_EQ(test_support::WaitForChild(other), 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(LoopbackPeerOwnerTest, APeerThatHasGoneBeforeTheLookUpIsNobodys) {
    // Closed: the peer's socket lingers without a process (shown as root's in the kernel's
    // table). Reset: our end is no longer connected.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        const int client = Connect(port_);
        ASSERT_GE(client, 0);
        if (reset) {
            // Lingering switched on with a time of 0 makes close send a reset instead of the usual
            // orderly end.
            const linger abort{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        ::close(client);
        const Descriptor accepted(Accept());
        if (reset) {
            // Waits for the reset to show on our end, so that the look-up meets a connection
            // already broken.
            pollfd hangup{accepted.Get(), POLLIN, 0};
            ::poll(&hangup, 1, 5000);
        }
        // When the test runs as root, the closed peer's entry carries uid 0, which is also our
        // own. A matching uid alone must therefore not be enough.
        EXPECT_FALSE(IsOwnUsersLoopbackPeer(accepted.Get()));
    }
}

}  // namespace
