/*
 * Feeds single lines in the format of Linux's /proc/net/tcp and tcp6 to the parser and compares
 * the socket entry it returns, or checks that it returns none. The expected ends are built from
 * readable addresses by V4 and V6, so the tables' byte order is checked against inet_pton.
 */
#include "platform/linux/network/loopback_peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>
#include <string>

namespace {

using platform::linux_detail::ParseProcNetTcpLine;
using platform::linux_detail::SocketEntry;
using platform::linux_detail::TcpEndpoint;

// inet_pton writes the four address bytes in network order at the front; the rest of Address stays
// zero. The port is kept in host order.
TcpEndpoint V4(const char* address, std::uint16_t port) {
    TcpEndpoint endpoint{AF_INET, {}, port};
    ::inet_pton(AF_INET, address, endpoint.Address.data());
    return endpoint;
}

TcpEndpoint V6(const char* address, std::uint16_t port) {
    TcpEndpoint endpoint{AF_INET6, {}, port};
    ::inet_pton(AF_INET6, address, endpoint.Address.data());
    return endpoint;
}

TEST(ProcNetTcpLine, ReadsTheEndsTheStateTheOwnerAndTheInode) {
    struct Case {
        const char* name;
        std::string line;
        int family;
        std::optional<SocketEntry> entry;
    };
    // Addresses are 32-bit words printed as a little-endian machine reads them: 0200007F stands
    // for the bytes 7F 00 00 02, 127.0.0.2. IPv6 has four such words, so a final 01000000 makes
    // ::1. Ports are plain hexadecimal, 9C8C being 40076, and so are states, 0A being TCP_LISTEN;
    // owner and inode are decimal.
    const Case cases[] = {
        {"an IPv4 connection",
         "   1: 0200007F:9C8C 0100007F:C6B9 01 00000000:00000000 00:00000000 00000000  1000  "
         "      0 48213 1 0000000064e9a6db 20 4 30 10 -1",
         AF_INET,
         SocketEntry{V4("127.0.0.2", 0x9C8C), V4("127.0.0.1", 0xC6B9), TCP_ESTABLISHED, 1000,
                     48213}},
        {"a socket no process holds: no owner, no inode",
         "  12: 0100007F:871E 0100007F:DB63 06 00000000:00000000 03:00000F15 00000000     0  "
         "      0 0 3 0000000064e9a6db",
         AF_INET,
         SocketEntry{V4("127.0.0.1", 0x871E), V4("127.0.0.1", 0xDB63), TCP_TIME_WAIT, 0, 0}},
        {"IPv6 ::1",
         "   0: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:D431 01 "
         "00000000:00000000 00:00000000 00000000 65534        0 77 1 0000000000000000 20 4 0 10 "
         "-1",
         AF_INET6, SocketEntry{V6("::1", 0x1F90), V6("::1", 0xD431), TCP_ESTABLISHED, 65534, 77}},
        {"an IPv4 address written as IPv6",
         "   3: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:D431 0A "
         "00000000:00000000 00:00000000 00000000     0        0 5 1 0000000000000000 100 0 0 10 "
         "0",
         AF_INET6,
         SocketEntry{V6("::ffff:127.0.0.1", 0x1F90), V6("::ffff:127.0.0.1", 0xD431), TCP_LISTEN, 0,
                     5}},
        {"the heading",
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode",
         AF_INET, std::nullopt},
        {"an IPv6 line read as IPv4",
         "   0: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:D431 01 "
         "00000000:00000000 00:00000000 00000000 0 0 77 1",
         AF_INET, std::nullopt},
        {"cut short", "   1: 0100007F:871E 0100007F:DB63 06 00000000:00000000", AF_INET,
         std::nullopt},
        {"a port that is not hexadecimal",
         "   1: 0100007F:87XE 0100007F:DB63 01 00000000:00000000 00:00000000 00000000 0 0 9 1",
         AF_INET, std::nullopt},
        {"an owner that is not a number",
         "   1: 0100007F:871E 0100007F:DB63 01 00000000:00000000 00:00000000 00000000 root 0 9 1",
         AF_INET, std::nullopt},
        {"empty", "", AF_INET, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SocketEntry> entry = ParseProcNetTcpLine(c.line, c.family);
        // Has to be an ASSERT, since the comparisons below read c.entry. The first mismatch
        // therefore ends the test, and later cases do not run.
        ASSERT_EQ(entry.has_value(), c.entry.has_value());
        // Past the ASSERT both are empty or neither is, so a line rightly rejected has nothing
        // more to compare.
        if (!entry) continue;
        EXPECT_TRUE(entry->Local == c.entry->Local);
        EXPECT_TRUE(entry->Remote == c.entry->Remote);
        EXPECT_EQ(entry->State, c.entry->State);
        EXPECT_EQ(entry->Owner, c.entry->Owner);
        EXPECT_EQ(entry->Inode, c.entry->Inode);
    }
}

}  // namespace
