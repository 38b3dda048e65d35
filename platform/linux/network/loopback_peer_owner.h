#pragma once
// Who is at the other end of a TCP connection accepted on the loopback interface. The other end is
// a socket on this machine, so the kernel's socket table names the user whose process holds it:
// asked through the socket-diagnostics netlink interface, or read from /proc/net/tcp (tcp6) where
// that interface is missing. A listener on 127.0.0.1 can be reached by every local user; it asks
// this before it reads anything, and closes the connections of anybody else at once.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::linux_detail {

// One end of a TCP connection: the address family (AF_INET or AF_INET6), the address as the
// kernel keeps it (network byte order; one word for IPv4, four for IPv6) and the port.
struct TcpEndpoint {
    int Family = 0;
    std::array<std::uint32_t, 4> Address{};
    std::uint16_t Port = 0;

    bool operator==(const TcpEndpoint&) const = default;
};

// A socket as the kernel's table shows it.
struct SocketEntry {
    TcpEndpoint Local;
    TcpEndpoint Remote;
    int State = 0;  // TCP_ESTABLISHED, TCP_LISTEN, ...
    uid_t Owner = 0;
    std::uint64_t Inode = 0;  // 0 once no process holds the socket (closed, or waiting to end)
};

// One line of /proc/net/tcp or /proc/net/tcp6 (`family` says which); nothing for the heading
// line and for lines it cannot read.
std::optional<SocketEntry> ParseProcNetTcpLine(std::string_view line, int family);

// The two ends of a connected TCP socket: its own and the other one. An IPv4 connection taken on
// an IPv6 socket reads as IPv4. Nothing once the connection is gone.
struct ConnectionEnds {
    TcpEndpoint Own;
    TcpEndpoint Peer;
};
std::optional<ConnectionEnds> EndsOf(int connection);

// What a look-up in the kernel's socket table found.
struct PeerLookup {
    bool Answered = false;              // the table could be asked
    std::optional<SocketEntry> Socket;  // the socket, when the table holds it
};

// The socket on this machine whose own end is `peer` and whose other end is `own`: through the
// socket-diagnostics interface, and from /proc/net.
PeerLookup FindPeerBySocketDiag(const TcpEndpoint& own, const TcpEndpoint& peer);
PeerLookup FindPeerInProcNet(const TcpEndpoint& own, const TcpEndpoint& peer);

// True when the other end of the accepted loopback connection `connection` is a socket held by a
// process of `user`. False for anybody else, for a peer that is not on a loopback address, for a
// socket no process holds any more (it was closed: its owner is no longer known) and when the
// peer cannot be found. Never waits on the other end.
bool LoopbackPeerBelongsTo(int connection, uid_t user);

// LoopbackPeerBelongsTo for this program's own user (its real user id).
bool IsOwnUsersLoopbackPeer(int connection);

}  // namespace platform::linux_detail
