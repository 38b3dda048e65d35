#include "platform/linux/network/loopback_peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/proc_table.h"

namespace platform::linux_detail {

namespace {

// The kernel answers a look-up while it is being sent; this is only a bound for a kernel that
// does not.
constexpr int kDiagReplyWaitMs = 200;

std::optional<TcpEndpoint> EndpointOf(const sockaddr_storage& address) {
    TcpEndpoint endpoint;
    endpoint.Family = address.ss_family;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        endpoint.Address[0] = v4.sin_addr.s_addr;
        endpoint.Port = ntohs(v4.sin_port);
        return endpoint;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(endpoint.Address.data(), v6.sin6_addr.s6_addr, sizeof(endpoint.Address));
        endpoint.Port = ntohs(v6.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

// An IPv4 address written as IPv6 (::ffff:a.b.c.d).
bool IsV4Mapped(const TcpEndpoint& endpoint) {
    return endpoint.Family == AF_INET6 && endpoint.Address[0] == 0 && endpoint.Address[1] == 0 &&
           endpoint.Address[2] == htonl(0xFFFF);
}

TcpEndpoint AsV4(const TcpEndpoint& mapped) {
    return {AF_INET, {mapped.Address[3], 0, 0, 0}, mapped.Port};
}

TcpEndpoint AsV4Mapped(const TcpEndpoint& v4) {
    return {AF_INET6, {0, 0, htonl(0xFFFF), v4.Address[0]}, v4.Port};
}

// 127.0.0.0/8 or ::1.
bool IsLoopback(const TcpEndpoint& endpoint) {
    if (endpoint.Family == AF_INET) return (ntohl(endpoint.Address[0]) >> 24) == 127;
    return endpoint.Family == AF_INET6 && endpoint.Address[0] == 0 && endpoint.Address[1] == 0 &&
           endpoint.Address[2] == 0 && endpoint.Address[3] == htonl(1);
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hexadecimal digits and a port (IPv6). Each group of eight digits
// is a word of the address as the kernel holds it, printed as a number.
std::optional<TcpEndpoint> ParseProcAddress(std::string_view text, int family) {
    const std::size_t words = family == AF_INET ? 1 : 4;
    const std::size_t colon = text.find(':');
    if (colon != words * 8 || text.size() != colon + 5) return std::nullopt;
    TcpEndpoint endpoint;
    endpoint.Family = family;
    for (std::size_t i = 0; i < words; ++i) {
        if (!ParseNumber(text.substr(i * 8, 8), endpoint.Address[i], 16)) return std::nullopt;
    }
    if (!ParseNumber(text.substr(colon + 1), endpoint.Port, 16)) return std::nullopt;
    return endpoint;
}

// Asks the socket-diagnostics interface for the TCP socket whose own end is `local` and whose
// other end is `remote`. Nothing when the question could not be asked or answered; an empty
// answer when the table has no such socket (or this kernel cannot look sockets up: the two read
// alike).
std::optional<std::optional<SocketEntry>> AskDiag(int fd, const TcpEndpoint& local,
                                                  const TcpEndpoint& remote) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(local.Family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local.Port);
    message.request.id.idiag_dport = htons(remote.Port);
    std::memcpy(message.request.id.idiag_src, local.Address.data(), sizeof(local.Address));
    std::memcpy(message.request.id.idiag_dst, remote.Address.data(), sizeof(remote.Address));
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
        return std::nullopt;
    }

    alignas(nlmsghdr) char reply[8192];
    ssize_t length = -1;
    for (;;) {
        length = ::recv(fd, reply, sizeof(reply), MSG_DONTWAIT);
        if (length >= 0 || (errno != EAGAIN && errno != EINTR)) break;
        pollfd readable{fd, POLLIN, 0};
        if (errno == EAGAIN && ::poll(&readable, 1, kDiagReplyWaitMs) <= 0) return std::nullopt;
    }
    if (length <= 0) return std::nullopt;
    std::size_t left = static_cast<std::size_t>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return std::nullopt;
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (error->error == -ENOENT) return std::optional<SocketEntry>();
            return std::nullopt;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            continue;
        }
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        SocketEntry entry;
        entry.Local.Family = entry.Remote.Family = found->idiag_family;
        std::memcpy(entry.Local.Address.data(), found->id.idiag_src, sizeof(entry.Local.Address));
        std::memcpy(entry.Remote.Address.data(), found->id.idiag_dst, sizeof(entry.Remote.Address));
        entry.Local.Port = ntohs(found->id.idiag_sport);
        entry.Remote.Port = ntohs(found->id.idiag_dport);
        entry.State = found->idiag_state;
        entry.Owner = found->idiag_uid;
        entry.Inode = found->idiag_inode;
        // The look-up falls back on a listening socket at the port: that is not the peer.
        if (entry.Local != local || entry.Remote != remote) return std::optional<SocketEntry>();
        return std::optional<SocketEntry>(entry);
    }
    return std::nullopt;
}

}  // namespace

std::optional<SocketEntry> ParseProcNetTcpLine(std::string_view line, int family) {
    std::vector<std::string_view> fields;
    while (fields.size() < 10) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t\n"), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
    if (fields.size() < 10 || !fields[0].ends_with(':')) return std::nullopt;
    SocketEntry entry;
    const auto local = ParseProcAddress(fields[1], family);
    const auto remote = ParseProcAddress(fields[2], family);
    if (!local || !remote || !ParseNumber(fields[3], entry.State, 16) ||
        !ParseNumber(fields[7], entry.Owner, 10) || !ParseNumber(fields[9], entry.Inode, 10)) {
        return std::nullopt;
    }
    entry.Local = *local;
    entry.Remote = *remote;
    return entry;
}

PeerLookup FindPeerBySocketDiag(const TcpEndpoint& own, const TcpEndpoint& peer) {
    // Set once the interface has found a socket: from then on "no such socket" means just that.
    static std::atomic<bool> looksSocketsUp = false;
    const Descriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.Get() < 0) return {};
    const auto found = AskDiag(fd.Get(), peer, own);
    if (!found) return {};
    if (*found) {
        looksSocketsUp = true;
        return {true, *found};
    }
    if (looksSocketsUp) return {true, std::nullopt};
    // Not there: the peer is gone, or this kernel cannot look sockets up. Our own end, which is
    // there unless the connection has been reset, tells which.
    const auto self = AskDiag(fd.Get(), own, peer);
    if (!self || !*self) return {};
    looksSocketsUp = true;
    return {true, std::nullopt};
}

PeerLookup FindPeerInProcNet(const TcpEndpoint& own, const TcpEndpoint& peer) {
    struct Table {
        const char* file;
        TcpEndpoint own;
        TcpEndpoint peer;
    };
    std::vector<Table> tables;
    if (peer.Family == AF_INET) {
        tables.push_back({"/proc/net/tcp", own, peer});
        // An IPv6 socket may reach an IPv4 address, written as IPv6.
        tables.push_back({"/proc/net/tcp6", AsV4Mapped(own), AsV4Mapped(peer)});
    } else {
        tables.push_back({"/proc/net/tcp6", own, peer});
    }
    PeerLookup lookup;
    for (const Table& table : tables) {
        const auto text = ReadSmallFile(table.file);
        if (!text) continue;
        lookup.Answered = true;
        std::string_view rest(*text);
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const auto entry = ParseProcNetTcpLine(rest.substr(0, end), table.peer.Family);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (entry && entry->Local == table.peer && entry->Remote == table.own) {
                lookup.Socket = entry;
                return lookup;
            }
        }
    }
    return lookup;
}

std::optional<ConnectionEnds> EndsOf(int connection) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof(local);
    socklen_t remoteLength = sizeof(remote);
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) {
        return std::nullopt;
    }
    auto own = EndpointOf(local);
    auto peer = EndpointOf(remote);
    if (!own || !peer) return std::nullopt;
    if (IsV4Mapped(*peer) && IsV4Mapped(*own)) return ConnectionEnds{AsV4(*own), AsV4(*peer)};
    return ConnectionEnds{*own, *peer};
}

bool LoopbackPeerBelongsTo(int connection, uid_t user) {
    const auto ends = EndsOf(connection);
    if (!ends || !IsLoopback(ends->Peer)) return false;  // gone already, or not on this machine
    PeerLookup found = FindPeerBySocketDiag(ends->Own, ends->Peer);
    if (!found.Answered) found = FindPeerInProcNet(ends->Own, ends->Peer);
    // A socket that no process holds shows no owner of its own (root, in the table), so it is
    // nobody's; and a listening socket is never the other end of a connection.
    const auto& socket = found.Socket;
    return socket && socket->Inode != 0 && socket->State != TCP_LISTEN && socket->Owner == user;
}

bool IsOwnUsersLoopbackPeer(int connection) {
    return LoopbackPeerBelongsTo(connection, ::getuid());
}

}  // namespace platform::linux_detail
