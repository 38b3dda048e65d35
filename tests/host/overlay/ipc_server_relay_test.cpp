// The pipe server over the pipe relay: a Windows client in the prefix sees what the server's own
// pipe would show it, and the server sees what its own pipe would show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/overlay/ipc_server.h"
#include "host/overlay/pipe_name.h"
#include "tests/engine/recording_logger.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_programs.h"

namespace {

using namespace std::chrono_literals;
using test_support::WindowsTestOverlay;

// The lines the server was given, in order.
class LineLog {
public:
    // The server calls this from another thread than the test's, so both sides take the lock.
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy, which the test can compare after the lock is gone while further lines
    // arrive.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class IpcServerOverRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::TestWine(); }

    // Starts the server; `handle` gets each line after it is logged.
    void Start(std::function<void(const std::string&)> handle) {
        // The handler is set before the server starts, so no line can come in without one. Logging
        // goes first: a line whose handler blocks is already in the log.
        server_.LineReceived = [this, handle = std::move(handle)](const std::string& line) {
            lines_.Add(line);
            handle(line);
        };
        server_.Start();
        // An empty optional means the relay is listening; a Windows client started before that
        // could find no pipe.
        ASSERT_EQ(relay_->WaitUntilListening(), std::nullopt);
    }

    // Answers each line with "reply " and the line.
    void Reply(const std::string& line) { server_.SendAsync("reply " + line); }

    // GoogleTest builds a new fixture for each test, so each test has its own pipe name, relay and
    // server.
    const std::string pipeName_ = host::NewPipeName();
    test_support::TempDirectory folder_{"ipc-server-relay-test"};
    std::unique_ptr<platform::IPipeRelays> relays_ = test_support::TestRelays();
    // Initialized after pipeName_ and relays_, which it uses, and before server_, which takes its
    // listener; keep the members in this order.
    std::shared_ptr<platform::IPipeRelay> relay_ =
        relays_->Start(pipeName_, test_support::TestWine(), {});
    std::shared_ptr<engine::testing::RecordingLogger<host::IpcServer>> log_ =
        std::make_shared<engine::testing::RecordingLogger<host::IpcServer>>();
    host::IpcServer server_{pipeName_, relay_->Listener(), log_};
    LineLog lines_;
};

// One run of the client covers two connections in a row and a rival one that is turned away.
TEST_F(IpcServerOverRelayTest, ServesOneWindowsClientAtATimeAsItsOwnPipeWould) {
    Start([this](const std::string& line) { Reply(line); });
    WindowsTestOverlay overlay(folder_.Path());
    // The numbers after @expect count replies over the whole run, not per connection: "again" is
    // the first line of the second connection, yet waits for reply 3. The mark before it is a
    // literal of its own because the a of "again" would otherwise be read as part of the hex
    // escape.
    overlay.Script({
        "initialize",
        "@expect 1",
        "@second",  // while connected, nobody else gets in
        "refresh",
        "@expect 2",
        "@reconnect",  // a client that leaves, and the next one
        "\xEF\xBB\xBF"
        "again",
        "@expect 3",
        "@exit",
    });
    EXPECT_TRUE(overlay.Run(pipeName_));
    // A byte-order mark stands at the start of each of the two connections and is not counted as a
    // received line.
    EXPECT_EQ(overlay.Record(),
              (std::vector<std::string>{
                  "arg --ipc", "arg " + pipeName_, "byte-order mark", "recv reply initialize",
                  "second: busy", "recv reply refresh", "byte-order mark", "recv reply again"}));
    EXPECT_EQ(lines_.Lines(), (std::vector<std::string>{"initialize", "refresh", "again"}));
    // The client has gone: nothing reaches it any more.
    EXPECT_TRUE(test_support::WaitUntil([&] { return !server_.SendAsync("after"); }));
}

TEST_F(IpcServerOverRelayTest, TheNextClientWaitsUntilTheLastOnesLinesAreHandled) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    Start([&](const std::string& line) {
        // The count goes up on entry and down at the end, so a second handler entering while
        // "slow" is parked would make it 2 and raise the peak above 1.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        if (line == "slow") {
            // A promise takes one value only, so "slow" may be sent just once in this test.
            entered.set_value();
            released.wait();
        }
        Reply(line);
        --running;
    });

    WindowsTestOverlay first(folder_ / "first");
    // There is no @expect here: the client leaves without waiting for its reply, while the handler
    // is still held.
    first.Script({"slow", "@exit"});
    EXPECT_TRUE(first.Run(pipeName_));
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    WindowsTestOverlay second(folder_ / "second");
    second.Script({"second", "@expect 1", "@exit"});
    // Run blocks until the client is done, and the client cannot get in before the release below,
    // so it needs a thread of its own.
    auto running2 = std::async(std::launch::async, [&] { return second.Run(pipeName_); });
    std::this_thread::sleep_for(1500ms);
    // The server sends its mark as soon as it takes a client, so a missing mark shows that the
    // second one is still outside.
    EXPECT_EQ(second.Record("byte-order"), std::vector<std::string>{});  // not let in yet
    release.set_value();
    EXPECT_TRUE(running2.get());
    // The reply to "slow" is sent after its client left and must not turn up at the second client.
    EXPECT_EQ(second.Record("recv "), std::vector<std::string>{"reply second"});
    EXPECT_EQ(lines_.Lines(), (std::vector<std::string>{"slow", "second"}));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(IpcServerOverRelayTest, DropsAClientWhoseLineNeverEndsAndLetsTheNextIn) {
    Start([this](const std::string& line) { Reply(line); });
    WindowsTestOverlay overlay(folder_.Path());
    overlay.Script({"@flood 20", "@reconnect", "after", "@expect 1", "@exit"});
    EXPECT_TRUE(overlay.Run(pipeName_));
    EXPECT_EQ(overlay.Record(),
              (std::vector<std::string>{"arg --ipc", "arg " + pipeName_, "byte-order mark",
                                        "flood: broken", "byte-order mark", "recv reply after"}));
    // Nothing of the endless line reaches the handler, not even in part.
    EXPECT_EQ(lines_.Lines(), std::vector<std::string>{"after"});
    ASSERT_EQ(log_->Entries().size(), 1u);
    EXPECT_EQ(log_->Entries()[0].Level, 'W');
    EXPECT_NE(log_->Entries()[0].Message.find("16 MiB"), std::string::npos);
}

TEST_F(IpcServerOverRelayTest, AnotherUserCannotReachThePipe) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
    Start([this](const std::string& line) { Reply(line); });
    WindowsTestOverlay overlay(folder_.Path());
    overlay.Script({"hello", "@expect 1", "@exit"});
    // The pipe lives in this user's prefix, whose wineserver lets nobody else in.
    const std::string command =
        "runuser -u nobody -- env WINEPREFIX=" + test_support::TestWine().Prefix.string() +
        " WINEDEBUG=-all " + test_support::TestWine().Loader.string() + " " +
        overlay.Program().string() + " --ipc " + pipeName_ + " >/dev/null 2>&1";
    // A non-zero status tells only that the command failed; the two checks after it show that the
    // server got no line and has no client.
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_TRUE(lines_.Lines().empty());
    EXPECT_FALSE(server_.SendAsync("anyone there?"));
}

}  // namespace
