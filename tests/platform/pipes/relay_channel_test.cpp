/*
 * Tests the channel that carries pipe instances as frames over one socket, with the test playing
 * the relay by hand. FakeRelay holds the far end: Next reads the frame the channel sent and Send
 * gives the answer. CreateInstance and Write block until their answer comes, so they run through
 * std::async while the test's thread replies. Instances are numbered from 1 in the order they are
 * asked for, and each test has to answer with the matching number. When the link ends, for
 * whatever reason, waiting calls and later ones throw.
 */
#include "platform/linux/pipes/relay_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>

#include "tests/support/wait_until.h"
#include "wine/pipe_relay_protocol.h"

namespace {

using namespace std::chrono_literals;
using pipe_relay::FrameKind;
using platform::linux_detail::RelayChannel;

// A frame taken apart. The zero kind of an empty Frame stands for "none came", so comparing it
// with an expected kind fails the test.
struct Frame {
    FrameKind kind{};
    std::uint32_t instance = 0;
    std::string payload;
};

// The relay's end of the link, played by the test.
class FakeRelay {
public:
    // Makes both ends of the link. The channel's end stays ours until TakeChannelEnd hands it over
    // and leaves -1 behind, so it is not closed twice.
    FakeRelay() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        theirs_ = pair[0];
        relay_ = pair[1];
    }
    ~FakeRelay() { Hang(); }

    // The channel's end, for RelayChannel::Attach.
    int TakeChannelEnd() { return std::exchange(theirs_, -1); }

    void Send(FrameKind kind, std::uint32_t instance, const std::string& payload = "") {
        const auto header =
            pipe_relay::EncodeHeader({kind, instance, static_cast<std::uint32_t>(payload.size())});
        std::string frame(header.begin(), header.end());
        frame += payload;
        // MSG_NOSIGNAL turns a send to a closed channel into a failed check instead of a SIGPIPE
        // that would end the whole test program.
        ASSERT_EQ(::send(relay_, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }

    // The channel's next frame; kind 0 when none came within `timeout`.
    Frame Next(std::chrono::milliseconds timeout = 5s) {
        char header[pipe_relay::kHeaderSize];
        if (!Read(header, sizeof(header), timeout)) return {};
        const auto decoded = pipe_relay::DecodeHeader(header);
        // The payload is sized from the header first, so that Read can fill it in place. With a
        // length of 0 the next Read succeeds without touching the socket.
        Frame frame{decoded.kind, decoded.instance, std::string(decoded.length, '\0')};
        if (!Read(frame.payload.data(), frame.payload.size(), timeout)) return {};
        return frame;
    }

    // Ends the link from the relay's side.
    void Hang() {
        if (relay_ >= 0) ::close(relay_);
        // Set to -1 so that the destructor's call after an explicit Hang does nothing.
        relay_ = -1;
        if (theirs_ >= 0) ::close(theirs_);
        theirs_ = -1;
    }

private:
    bool Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
        // A stream may hand over a frame in parts, so this goes on until `size` bytes are in. The
        // timeout counts for each part, not for the whole.
        while (size > 0) {
            pollfd readable{relay_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
            const ssize_t count = ::recv(relay_, buffer, size, 0);
            if (count <= 0) return false;
            buffer += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    int theirs_ = -1;
    int relay_ = -1;
};

std::string ReadSome(platform::IPipeConnection& connection, std::size_t size = 4096) {
    std::string buffer(size, '\0');
    // Read fills the full buffer first, then resize cuts it to the bytes that came. An empty
    // result means the end of the stream.
    buffer.resize(connection.Read(buffer));
    return buffer;
}

class RelayChannelTest : public ::testing::Test {
protected:
    RelayChannelTest() { channel_.Attach(relay_.TakeChannelEnd()); }

    // A connected instance with the given number, its frames answered by the test.
    std::unique_ptr<platform::IPipeInstance> Connected(std::uint32_t number) {
        // Blocks until the relay answers Listening, so the answer has to come from this thread.
        auto creating = std::async(std::launch::async, [&] { return listener_->CreateInstance(); });
        const Frame listen = relay_.Next();
        EXPECT_EQ(listen.kind, FrameKind::Listen);
        EXPECT_EQ(listen.instance, number);
        relay_.Send(FrameKind::Listening, number);
        auto instance = creating.get();
        // Sent before anyone waits: the channel has to remember the client for the
        // WaitForConnection that follows.
        relay_.Send(FrameKind::Connected, number);
        EXPECT_TRUE(instance->WaitForConnection({}));
        return instance;
    }

    // The order matters: listener_ is made from channel_, so it is declared after it and destroyed
    // before it.
    FakeRelay relay_;
    RelayChannel channel_;
    std::unique_ptr<platform::IPipeListener> listener_ = channel_.MakeListener();
};

TEST_F(RelayChannelTest, AnInstanceLivesThroughFramesAndFramesOfAClosedOneAreDropped) {
    auto first = Connected(1);
    EXPECT_EQ(channel_.WaitUntilListening(), std::nullopt);
    EXPECT_TRUE(first->IsConnected());

    relay_.Send(FrameKind::Received, 1, "hello\r\n");
    EXPECT_EQ(ReadSome(*first), "hello\r\n");

    auto writing = std::async(std::launch::async, [&] { first->Write("reply\r\n"); });
    // Checked without the Sent answer, so the frame is on its way while Write is still blocked.
    const Frame send = relay_.Next();
    EXPECT_EQ(send.kind, FrameKind::Send);
    EXPECT_EQ(send.payload, "reply\r\n");
    EXPECT_EQ(writing.wait_for(50ms), std::future_status::timeout);  // until the relay answers
    relay_.Send(FrameKind::Sent, 1);
    writing.get();

    relay_.Send(FrameKind::Received, 1, "last");
    relay_.Send(FrameKind::Gone, 1);
    EXPECT_EQ(ReadSome(*first), "last");  // what came before the end is still read
    EXPECT_EQ(ReadSome(*first), "");
    EXPECT_FALSE(first->IsConnected());
    EXPECT_THROW(first->Write("x"), platform::PipeError);
    first->Close();
    // The relay is told of the close even though it reported the client gone itself.
    EXPECT_EQ(relay_.Next().kind, FrameKind::Close);

    // Arrives after the close, so it belongs to nobody. The next instance has to read only its own
    // "fresh".
    relay_.Send(FrameKind::Received, 1, "stale");
    auto second = Connected(2);
    relay_.Send(FrameKind::Received, 2, "fresh");
    EXPECT_EQ(ReadSome(*second), "fresh");
}

TEST_F(RelayChannelTest, TheRelayGetsRoomBackAsTheClientsBytesAreRead) {
    auto instance = Connected(1);
    const std::string piece(64 * 1024, 'x');
    // Fills the whole window without a single read. The relay may have at most kWindow unread
    // bytes under way for an instance.
    for (std::uint32_t sent = 0; sent < pipe_relay::kWindow; sent += piece.size()) {
        relay_.Send(FrameKind::Received, 1, piece);
    }
    std::size_t read = 0;
    while (read < pipe_relay::kWindow) read += ReadSome(*instance).size();
    // Room comes back in halves, not after every read: reading the whole window gives two frames
    // of kWindow / 2 each.
    for (int half = 0; half < 2; ++half) {
        const Frame window = relay_.Next();
        ASSERT_EQ(window.kind, FrameKind::Window);
        EXPECT_EQ(pipe_relay::GetUint32(window.payload.data()), pipe_relay::kWindow / 2);
    }

    // More than there is room for is the relay's fault: the link ends.
    for (std::uint32_t sent = 0; sent < pipe_relay::kWindow; sent += piece.size()) {
        // Allowed again, because both halves were given back. Nothing reads this time, so the
        // single byte after the loop is one too many.
        relay_.Send(FrameKind::Received, 1, piece);
    }
    relay_.Send(FrameKind::Received, 1, "x");
    // The channel takes frames in on its own time, so the break shows only after a moment.
    EXPECT_TRUE(test_support::WaitUntil([&] { return !instance->IsConnected(); }));
    instance->Close();
    try {
        // Needs no second thread: over a broken link this throws without waiting for an answer,
        // and the message carries the reason for the break.
        listener_->CreateInstance();
        ADD_FAILURE() << "an instance was made over a broken link";
    } catch (const platform::PipeError& error) {
        EXPECT_NE(std::string(error.what()).find("room"), std::string::npos) << error.what();
    }
}

TEST_F(RelayChannelTest, LongWritesGoInPiecesAndAFailedSendFailsTheWrite) {
    auto instance = Connected(1);
    // Ten bytes over the limit make two frames, one of kMaxPayload and one of 10, and each gets an
    // answer of its own.
    const std::string text(pipe_relay::kMaxPayload + 10, 'y');
    auto writing = std::async(std::launch::async, [&] { instance->Write(text); });
    EXPECT_EQ(relay_.Next().payload.size(), pipe_relay::kMaxPayload);
    relay_.Send(FrameKind::Sent, 1);
    EXPECT_EQ(relay_.Next().payload.size(), 10u);
    // The write fails as a whole although its first piece was sent, and the relay's text has to
    // reach the exception.
    relay_.Send(FrameKind::SendFailed, 1, "the pipe write failed (error 232)");
    try {
        writing.get();
        ADD_FAILURE() << "the write succeeded";
    } catch (const platform::PipeError& error) {
        EXPECT_NE(std::string(error.what()).find("error 232"), std::string::npos);
    }

    // Closing ends a write that waits for its answer.
    writing = std::async(std::launch::async, [&] { instance->Write("never answered"); });
    // The Send frame shows that the failed write left the instance usable. Once it is here, the
    // write is waiting for its answer.
    EXPECT_EQ(relay_.Next().kind, FrameKind::Send);
    instance->Close();
    EXPECT_THROW(writing.get(), platform::PipeError);
}

TEST_F(RelayChannelTest, AFailedInstanceAndTheLinksEndReachEveryoneWaiting) {
    auto creating = std::async(std::launch::async, [&] { return listener_->CreateInstance(); });
    EXPECT_EQ(relay_.Next().kind, FrameKind::Listen);
    relay_.Send(FrameKind::ListenFailed, 1, "the pipe cannot be created (error 5)");
    EXPECT_THROW(creating.get(), platform::PipeError);
    // The first instance settles this result, so a failure is returned as text here while
    // CreateInstance throws it.
    EXPECT_EQ(channel_.WaitUntilListening(), "the pipe cannot be created (error 5)");

    auto instance = [&] {
        auto making = std::async(std::launch::async, [&] { return listener_->CreateInstance(); });
        // The failed instance used up number 1, and numbers are not given out again.
        EXPECT_EQ(relay_.Next().instance, 2u);
        relay_.Send(FrameKind::Listening, 2);
        return making.get();
    }();
    // Never asked to stop, so only the end of the link can end the wait below.
    std::stop_source stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return instance->WaitForConnection(stop.get_token()); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    relay_.Hang();
    EXPECT_THROW(waiting.get(), platform::PipeError);
    EXPECT_THROW(listener_->CreateInstance(), platform::PipeError);
}

TEST(RelayChannel, InstancesWaitForTheJoinAndEndWithAShutdown) {
    RelayChannel channel;
    auto listener = channel.MakeListener();
    auto creating = std::async(std::launch::async, [&] { return listener->CreateInstance(); });
    // Nothing is attached yet, so creating an instance waits for the link instead of failing.
    EXPECT_EQ(creating.wait_for(50ms), std::future_status::timeout);
    // The reason given here reaches both the blocked CreateInstance and WaitUntilListening.
    channel.Shutdown("the pipe relay did not answer within 60 s");
    try {
        creating.get();
        ADD_FAILURE() << "an instance was made without a relay";
    } catch (const platform::PipeError& error) {
        EXPECT_NE(std::string(error.what()).find("60 s"), std::string::npos);
    }
    EXPECT_EQ(channel.WaitUntilListening(), "the pipe relay did not answer within 60 s");
}

TEST(RelayChannel, AWaitForAClientEndsWithTheStop) {
    FakeRelay relay;
    RelayChannel channel;
    channel.Attach(relay.TakeChannelEnd());
    auto listener = channel.MakeListener();
    auto creating = std::async(std::launch::async, [&] { return listener->CreateInstance(); });
    // Taking the Listen frame first makes sure that the channel knows instance 1 before the answer
    // for it arrives.
    relay.Next();
    relay.Send(FrameKind::Listening, 1);
    auto instance = creating.get();
    std::stop_source stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return instance->WaitForConnection(stop.get_token()); });
    // May come before the other thread has begun to wait or after. Either way the result has to be
    // false, not an exception.
    stop.request_stop();
    EXPECT_FALSE(waiting.get());
}

}  // namespace
