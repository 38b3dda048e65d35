/*
 * Drives a loopback HTTP listener from outside, as a browser, over raw sockets and from processes
 * of another user, and checks which requests it hands over. In the usual exchange a GET starts on
 * a second thread, the test's thread takes it with WaitForRequest and answers it with Redirect,
 * and the GET's future is collected last. That order matters, because the callback's reply comes
 * only with Redirect or the listener's destruction. Tests that act as another user need root, and
 * learn over a pipe what the child process has done.
 */
#include "platform/network/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/other_user.h"

namespace {

using namespace std::chrono_literals;

// The browser's side: one GET, answered or failed.
struct BrowserReply {
    // False for whatever failure httplib reports, a connection closed without an answer as much as
    // a refused one.
    bool connected = false;
    int status = 0;
    std::string location;
};

// The 10 s read limit has to outlast the time a test holds the callback between its request and
// Redirect. If it ran out, the client would give up and the reply would show status 0.
BrowserReply Browse(const std::string& host, int port, const std::string& target) {
    httplib::Client client(host, port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(10s);
    // httplib does not follow redirects unless told to, so a 302 and its Location come back as
    // sent and nothing contacts the redirect's host.
    auto result = client.Get(target.c_str());
    if (!result) return {};
    return {true, result->status, result->get_header_value("Location")};
}

// The GET needs its own thread because it blocks until the test answers it. std::launch::async
// starts it at once; a deferred launch would send it only at get(), after WaitForRequest had run
// out. The future also blocks when destroyed, so a test that ends early still waits for Browse to
// return.
std::future<BrowserReply> BrowseLater(int port, const std::string& target) {
    return std::async(std::launch::async,
                      [port, target] { return Browse("127.0.0.1", port, target); });
}

class LoopbackListenerTest : public testing::Test {
protected:
    // Each test gets a new fixture and so a listener and port of its own; a request left over from
    // one test cannot reach the next.
    std::unique_ptr<platform::ILoopbackListener> listener_ =
        platform::ListenOnLoopback("/callback/");
};

TEST_F(LoopbackListenerTest, OtherPathsGet404WhileTheCallbackIsAwaitedAndRedirected) {
    ASSERT_GT(listener_->Port(), 0);
    // Near misses on purpose: "/callbackx" begins like the callback's path and "/other/callback/"
    // contains it, so neither a loose prefix match nor a substring search would pass. No
    // WaitForRequest is running here, so the listener has to answer these by itself.
    for (const char* other : {"/favicon.ico", "/", "/callbackx", "/other/callback/"}) {
        const BrowserReply reply = Browse("127.0.0.1", listener_->Port(), other);
        EXPECT_TRUE(reply.connected) << other;
        EXPECT_EQ(reply.status, 404) << other;
    }
    auto callback = BrowseLater(listener_->Port(), "/callback/?code=a%2Bb&x=1");

    const auto request = listener_->WaitForRequest(10s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Method, "GET");
    // The target arrives undecoded, with %2B still three characters. Had it been decoded to "a+b",
    // a reader decoding the query again could take the plus for a space.
    EXPECT_EQ(request->Target, "/callback/?code=a%2Bb&x=1");
    // Later requests, for the callback too, find nothing to answer them.
    EXPECT_EQ(Browse("127.0.0.1", listener_->Port(), "/callback/?again=1").status, 404);

    listener_->Redirect("https://app.example/close");
    const BrowserReply reply = callback.get();
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location, "https://app.example/close");
}

TEST_F(LoopbackListenerTest, ListensOn127001Only) {
    // Another loopback address reaches the same machine but not a socket bound to 127.0.0.1.
    EXPECT_FALSE(Browse("127.0.0.2", listener_->Port(), "/callback/").connected);
    EXPECT_FALSE(listener_->WaitForRequest(0ms).has_value());
}

TEST_F(LoopbackListenerTest, TheWaitEndsEmptyWhenItsTimeOutPasses) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener_->WaitForRequest(100ms).has_value());
    // Only the lower bound is checked, since a busy machine may wake the thread late. The steady
    // clock keeps changes of the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST_F(LoopbackListenerTest, EndingAnswersAnUnansweredRequestWith500AndClosesThePort) {
    // Copied first, because listener_ is null after the reset and the port is needed once more.
    const int port = listener_->Port();
    auto callback = BrowseLater(port, "/callback/");
    // The request must have been taken before the listener is destroyed. Otherwise the destructor
    // could run before the GET arrives, and the client would be refused instead of getting its
    // 500.
    ASSERT_TRUE(listener_->WaitForRequest(10s).has_value());

    listener_.reset();

    const BrowserReply reply = callback.get();
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(reply.location.empty());
    EXPECT_FALSE(Browse("127.0.0.1", port, "/callback/").connected);
}

// Sends `bytes` on a connection of its own and returns all the listener answers until it closes
// the connection.
std::string Exchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // This limits each recv, not the whole exchange. A listener that neither answers nor closes
    // makes recv fail after 10 s, which ends the loop with whatever has come so far.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[1024];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

TEST_F(LoopbackListenerTest, WhatIsNotARequestForTheCallbackIsTurnedAwayAndTheWaitGoesOn) {
    struct Case {
        const char* name;
        std::string request;
        std::string answer;  // its start; empty: closed without an answer
    };
    // The POST names the callback's own path, so its method alone turns it away. In the last case
    // the 17000 x's by themselves exceed 16384 bytes, and no blank line ever ends the head.
    const Case cases[] = {
        {"not a request line", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"another method", "POST /callback/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\n"},
        {"a head beyond 16 KiB", "GET /callback/ HTTP/1.1\r\nX-Long: " + std::string(17000, 'x'),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(listener_->Port(), c.request).substr(0, c.answer.size()), c.answer);
    }
    EXPECT_FALSE(listener_->WaitForRequest(0ms).has_value());

    // A plain callback with bare line ends is taken.
    auto callback = std::async(std::launch::async, [this] {
        // Also differs from the browser's request in having no Host header and no slash before the
        // query: "/callback?x=1" counts as the callback though the listener was given
        // "/callback/".
        return Exchange(listener_->Port(), "GET /callback?x=1 HTTP/1.0\n\n");
    });
    const auto request = listener_->WaitForRequest(10s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Target, "/callback?x=1");
    listener_->Redirect("https://app.example/close");
    // 57 is the length of both expected lines: 20 bytes of status line and 37 of Location, line
    // ends included. Headers after them are not compared.
    EXPECT_EQ(callback.get().substr(0, 57),
              "HTTP/1.1 302 Found\r\nLocation: https://app.example/close\r\n");
}

// Connects to the listener's port from another user's process and, on every connection, starts
// a request whose headers never end: a header line every 3 seconds, for half a minute. Returns
// that process once all its connections are made.
pid_t HoldSlowConnections(int port, int count) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = test_support::StartAsUser(test_support::kNobody, [=] {
        ::close(ready[0]);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        std::vector<int> connections;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 ||
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                return 1;
            // Ends after a complete header line but without the blank line that would finish the
            // head. The path is the callback's, so only the missing end keeps it from being a
            // valid request.
            constexpr char kStart[] = "GET /callback/?slow=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            ::send(fd, kStart, sizeof(kStart) - 1, MSG_NOSIGNAL);
            connections.push_back(fd);
        }
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        // Ten rounds of 3 s keep the process and its connections going for 30 s, well past the 5 s
        // the test waits for the real callback.
        for (int round = 0; round < 10; ++round) {
            ::sleep(3);
            // MSG_NOSIGNAL matters here: without it, writing to a connection the listener has
            // closed would raise SIGPIPE and end the process, which the test expects to find still
            // running.
            for (int fd : connections) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
        return 0;
    });
    ::close(ready[1]);
    char byte = 0;
    // If the child exits before writing, read returns 0 rather than blocking, but only because the
    // parent has already closed its own copy of the write end.
    const bool connected = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!connected) {
        test_support::WaitForChild(child);
        return -1;
    }
    return child;
}

TEST_F(LoopbackListenerTest, SlowConnectionsOfAnotherUserDoNotHoldUpTheCallback) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "connecting as another user needs root";
    const pid_t slow = HoldSlowConnections(listener_->Port(), 64);
    ASSERT_GT(slow, 0);

    const auto started = std::chrono::steady_clock::now();
    auto callback = BrowseLater(listener_->Port(), "/callback/?code=real");
    const auto request = listener_->WaitForRequest(5s);
    listener_->Redirect("https://app.example/close");
    const BrowserReply reply = callback.get();
    const auto answeredMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
    RecordProperty("callback_answered_ms", std::to_string(answeredMs));

    ASSERT_TRUE(request.has_value());
    // The slow requests name the callback's path too, with "slow=1", so the query shows that the
    // finished request was the one handed over.
    EXPECT_EQ(request->Target, "/callback/?code=real");
    EXPECT_EQ(reply.status, 302);
    // The slow connections were still open all along.
    EXPECT_EQ(::waitpid(slow, nullptr, WNOHANG), 0);
    ::kill(slow, SIGKILL);
    test_support::WaitForChild(slow);
}

// What another user's process got from the listener for `bytes` sent on a connection of its own:
// the answer's bytes, "closed" when the listener closed the connection without a word, or
// "refused" when it could not connect.
std::string ExchangeAsOtherUser(int port, const std::string& bytes) {
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t child = test_support::StartAsUser(test_support::kNobody, [&] {
        ::close(answer[0]);
        std::string got = Exchange(port, bytes);
        // An empty answer would reach the parent as a bare end of file, just like a child that
        // died before writing. The word tells the two apart.
        if (got.empty()) got = "closed";
        [[maybe_unused]] const ssize_t told = ::write(answer[1], got.data(), got.size());
        return 0;
    });
    ::close(answer[1]);
    std::string got;
    char buffer[256];
    // Ends when the last write end closes, which is why the parent closes its own first. Draining
    // the pipe before waiting for the child also keeps a child with a long answer from blocking on
    // a full pipe.
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof(buffer))) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    test_support::WaitForChild(child);
    return got;
}

TEST_F(LoopbackListenerTest, AnotherUsersCallbackIsClosedUnreadAndTheWaitGoesOn) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "connecting as another user needs root";
    // Both targets lie under the callback's path, so it is the peer's user that gets them closed.
    // Unlike a wrong path, they do not even get a 404.
    for (const char* target : {"/callback/?error=denied", "/callback/?key=a&code=b&hash=c"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(ExchangeAsOtherUser(listener_->Port(),
                                      std::string("GET ") + target + " HTTP/1.1\r\n\r\n"),
                  "closed");
        EXPECT_FALSE(listener_->WaitForRequest(0ms).has_value());
    }

    // Ours is still taken and answered.
    auto callback = BrowseLater(listener_->Port(), "/callback/?code=real");
    const auto request = listener_->WaitForRequest(10s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Target, "/callback/?code=real");
    listener_->Redirect("https://app.example/close");
    EXPECT_EQ(callback.get().status, 302);
}

// Processes of another user that each keep `perProcess` connections to the port open, sending
// nothing, and open a new one at once for every one closed on them. Returned once each has made
// its first connections; killed with the object.
class Flooders {
public:
    Flooders(int port, int processes, int perProcess) {
        for (int i = 0; i < processes; ++i) {
            int ready[2];
            if (::pipe(ready) != 0) return;
            // Recorded before the child reports ready, so the destructor also ends a process that
            // never got that far.
            children_.push_back(test_support::StartAsUser(test_support::kNobody, [=] {
                ::close(ready[0]);
                Flood(port, perProcess, ready[1]);
                return 0;
            }));
            ::close(ready[1]);
            char byte = 0;
            started_ += ::read(ready[0], &byte, 1) == 1 ? 1 : 0;
            ::close(ready[0]);
        }
    }
    ~Flooders() {
        // Flood never returns, so waiting without killing would hang. All are killed before the
        // first is waited for, so none goes on flooding meanwhile.
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) test_support::WaitForChild(child);
    }
    // A copy would kill and wait for the same process ids a second time.
    Flooders(const Flooders&) = delete;
    Flooders& operator=(const Flooders&) = delete;

    int Started() const { return started_; }

private:
    static void Flood(int port, int count, int ready) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // An fd of -1 marks a free slot. poll skips negative descriptors and sets their revents to
        // 0, so free slots can stay in the array.
        std::vector<pollfd> connections(static_cast<std::size_t>(count), pollfd{-1, POLLIN, 0});
        // Each round fills the free slots, then polls. poll returns as soon as a connection is
        // closed, so its replacement follows at once; the 100 ms limit makes slots whose connect
        // failed try again.
        for (bool first = true;; first = false) {
            for (pollfd& c : connections) {
                if (c.fd >= 0) continue;
                c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
                    0) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            if (first) [[maybe_unused]]
                const ssize_t told = ::write(ready, "r", 1);
            ::poll(connections.data(), connections.size(), 100);
            for (pollfd& c : connections) {
                char byte;
                // A result of 0 is a close and a negative one an error such as a reset; both free
                // the slot. A byte of data leaves the connection open.
                if (c.fd >= 0 && c.revents != 0 && ::recv(c.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
        }
    }

    std::vector<pid_t> children_;
    int started_ = 0;
};

TEST(LoopbackListenerFloodTest, AnotherUsersFloodOfIdleConnectionsKeepsNoCallbackOut) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "connecting as another user needs root";
    constexpr int kTries = 8;
    int answered = 0;
    long slowestMs = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        auto listener = platform::ListenOnLoopback("/callback/");
        // Declared after the listener and so destroyed before it: the flood ends while the port is
        // still open. Four processes with 64 connections each aim to keep 256 open.
        const Flooders flood(listener->Port(), 4, 64);
        ASSERT_EQ(flood.Started(), 4);

        const auto started = std::chrono::steady_clock::now();
        auto callback = BrowseLater(listener->Port(), "/callback/?code=real");
        const auto request = listener->WaitForRequest(10s);
        listener->Redirect("https://app.example/close");
        const BrowserReply reply = callback.get();
        slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count());
        if (request && request->Target == "/callback/?code=real" && reply.status == 302) {
            ++answered;
        }
    }
    RecordProperty("slowest_callback_ms", std::to_string(slowestMs));
    // Every try has to succeed, each with a new listener and a new flood. The slowest time is only
    // recorded, not judged.
    EXPECT_EQ(answered, kTries);
}

}  // namespace
