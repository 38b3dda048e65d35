/*
 * Plays the browser against a loopback listener that waits for one callback request. A GET for the
 * callback path stays open while the test takes it with WaitForRequest, and is answered by
 * Redirect or by the listener's end; other requests get 404 at once.
 */
#include "platform/loopback_listener.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// The browser's side: one GET, answered or failed.
struct BrowserReply {
    // These defaults stand for a request that got no answer; any HTTP answer, a 404 included,
    // counts as connected.
    bool connected = false;
    int status = 0;
    std::string location;
};

// httplib does not follow redirects unless told to, so the 302 and its Location reach the test.
BrowserReply Browse(const std::string& host, int port, const std::string& target) {
    httplib::Client client(host, port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(10s);
    auto result = client.Get(target.c_str());
    if (!result) return {};
    return {true, result->status, result->get_header_value("Location")};
}

// The callback's GET blocks until the listener answers it, so it needs a thread of its own.
std::future<BrowserReply> BrowseLater(int port, const std::string& target) {
    return std::async(std::launch::async, [port, target] { return Browse("127.0.0.1", port, target); });
}

class LoopbackListenerTest : public testing::Test {
protected:
    std::unique_ptr<platform::ILoopbackListener> listener_ = platform::ListenOnLoopback("/callback/");
};

TEST_F(LoopbackListenerTest, OtherPathsGet404WhileTheCallbackIsAwaitedAndRedirected) {
    ASSERT_GT(listener_->Port(), 0);
    // Nobody is in WaitForRequest yet, so these are answered without the test's help.
    for (const char* other : {"/favicon.ico", "/", "/callbackx", "/other/callback/"}) {
        const BrowserReply reply = Browse("127.0.0.1", listener_->Port(), other);
        EXPECT_TRUE(reply.connected) << other;
        EXPECT_EQ(reply.status, 404) << other;
    }
    auto callback = BrowseLater(listener_->Port(), "/callback/?code=a%2Bb&x=1");

    const auto request = listener_->WaitForRequest(10s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Method, "GET");
    // The target arrives undecoded: %2B is still %2B, not a plus sign.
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
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST_F(LoopbackListenerTest, EndingAnswersAnUnansweredRequestWith500AndClosesThePort) {
    // Read now, because listener_ is null after the reset.
    const int port = listener_->Port();
    auto callback = BrowseLater(port, "/callback/");
    ASSERT_TRUE(listener_->WaitForRequest(10s).has_value());

    listener_.reset();

    const BrowserReply reply = callback.get();
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(reply.location.empty());
    EXPECT_FALSE(Browse("127.0.0.1", port, "/callback/").connected);
}

}  // namespace
