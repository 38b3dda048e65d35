/*
 * Tests the pipe server from a client's side: the byte-order mark it sends first, how it cuts the
 * stream into lines, how clients take turns, and how it stops. Most tests set the line handler,
 * start the server, and then use ConnectReady, which returns only after the mark and a first line
 * have come through. The handler runs on another thread than the test, so results pass through a
 * locked log, atomics or promises. Objects the handler refers to are declared before the server,
 * so they are destroyed after it.
 */
#include "host/overlay/ipc_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/overlay/pipe_name.h"
#include "tests/engine/recording_logger.h"
#include "tests/support/pipe_client.h"

namespace {

using namespace std::chrono_literals;
using lumo_test::PipeClient;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines a handler was given, in order.
class LineLog {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        // Wakes a test waiting in WaitFor, which then checks the count again under the lock.
        changed_.notify_all();
    }

    // Returns as soon as `count` lines are there, or at the timeout with whatever has come;
    // running out of time is not a failure in itself. Tests also use this the other way round:
    // asking for 2 lines within 50 ms and getting 1 shows that no second line came.
    std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Connects a client and waits until the server writes to it: the byte-order mark has arrived
// and SendAsync reaches it.
std::unique_ptr<PipeClient> ConnectReady(host::IpcServer& server) {
    auto client = PipeClient::Connect(server.PipeName());
    // The mark has no line end, so unless it is read here it would stick to the front of the first
    // line.
    EXPECT_EQ(client->ReadBytes(kByteOrderMark.size()), kByteOrderMark);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Connecting can finish before the server counts the client as connected, and until then
    // SendAsync returns false. The loop ends at the first success, so exactly one "ready" is on
    // its way and is read below, leaving the stream empty for the test.
    while (!server.SendAsync("ready") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(client->ReadLine(), "ready");
    return client;
}

TEST(IpcServer, SendsTheByteOrderMarkFirstEvenWhenNothingElseIsSent) {
    host::IpcServer server(host::NewPipeName());
    server.Start();
    server.Start();  // a second start changes nothing
    auto client = PipeClient::Connect(server.PipeName());
    EXPECT_EQ(client->ReadBytes(3), kByteOrderMark);
    // Gives an unwanted further write time to arrive before the check that nothing is pending.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client->Pending(), "");
}

TEST(IpcServer, SendAsyncWritesALineOnlyToAConnectedClient) {
    host::IpcServer server(host::NewPipeName());
    EXPECT_FALSE(server.SendAsync("before start"));
    server.Start();
    EXPECT_FALSE(server.SendAsync("before a client"));

    auto client = ConnectReady(server);
    EXPECT_TRUE(server.SendAsync(R"({"Identifier":"overlay","Action":"x","Data":"[]"})"));
    // Read as exact bytes, so the \r\n at the end is checked too, which a comparison of lines
    // would not show.
    const std::string line = "{\"Identifier\":\"overlay\",\"Action\":\"x\",\"Data\":\"[]\"}\r\n";
    EXPECT_EQ(client->ReadBytes(line.size()), line);

    client.reset();  // the client leaves
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The server learns of the client's leaving with a delay, and until then a send may still
    // succeed, so this repeats until one fails or 5 seconds are over.
    while (server.SendAsync("after") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(server.SendAsync("after the client left"));
}

TEST(IpcServer, HandsOverEachLineWithoutItsEndAndWithoutTheClientsByteOrderMark) {
    LineLog log;
    host::IpcServer server(host::NewPipeName());
    server.LineReceived = [&](const std::string& line) { log.Add(line); };
    server.Start();
    auto client = ConnectReady(server);
    // Holds all three line ends: \n, a lone \r, and \r\n, which must count as one end and not give
    // an empty line after "crlf".
    client->Send(
        "\xEF\xBB\xBF"
        "lf\ncr\rcrlf\r\n");
    client->Send("split ");
    std::this_thread::sleep_for(20ms);
    // The \r and its \n arrive in separate writes. They are still one line end; taken as two, they
    // would put an empty line before "unended".
    client->Send("line\r");
    std::this_thread::sleep_for(20ms);
    client->Send("\nunended");
    client->Close();  // the end of the stream ends the last line
    EXPECT_EQ(log.WaitFor(5),
              (std::vector<std::string>{"lf", "cr", "crlf", "split line", "unended"}));
}

TEST(IpcServer, AHandlerThatThrowsDoesNotStopTheNextLine) {
    LineLog log;
    host::IpcServer server(host::NewPipeName());
    server.LineReceived = [&](const std::string& line) {
        // Logged before the throw, so the log has all three lines while the client gets only two
        // replies.
        log.Add(line);
        if (line == "bad") {
            throw std::runtime_error("cannot handle");
        }
        server.SendAsync("handled " + line);
    };
    server.Start();
    auto client = ConnectReady(server);
    client->Send("one\nbad\ntwo\n");
    EXPECT_EQ(client->ReadLine(), "handled one");
    EXPECT_EQ(client->ReadLine(), "handled two");
    EXPECT_EQ(log.WaitFor(3), (std::vector<std::string>{"one", "bad", "two"}));
}

TEST(IpcServer, LetsOneClientInAtATime) {
    host::IpcServer server(host::NewPipeName());
    server.Start();
    auto first = ConnectReady(server);
    // The refused attempt must not disturb the first client, which the next two lines check.
    EXPECT_THROW(platform::ConnectToPipe(server.PipeName()), platform::PipeError);
    EXPECT_TRUE(server.SendAsync("to the first"));
    EXPECT_EQ(first->ReadLine(), "to the first");

    first.reset();
    auto second = ConnectReady(server);  // waits until the server takes clients again
    EXPECT_TRUE(server.SendAsync("to the second"));
    EXPECT_EQ(second->ReadLine(), "to the second");
}

TEST(IpcServer, TheNextClientIsLetInOnlyAfterTheLastOnesLinesAreHandled) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    host::IpcServer server(host::NewPipeName());
    server.LineReceived = [&](const std::string& line) {
        // Entry raises the count before the peak is taken: a handler that starts while "slow" is
        // held would see 2, and the final check for 1 would fail.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        if (line == "slow") {
            entered.set_value();
            released.wait();
        }
        server.SendAsync("reply " + line);
        --running;
    };
    server.Start();
    auto first = ConnectReady(server);
    first->Send("slow\n");
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    first.reset();  // leaves while its line is still being handled

    // Connecting is expected to block until the release below, so it runs on another thread with
    // more patience than the test needs.
    auto connecting =
        std::async(std::launch::async, [&] { return PipeClient::Connect(server.PipeName(), 10s); });
    // Still waiting after 300 ms, because the first client's line is being held in the handler.
    EXPECT_EQ(connecting.wait_for(300ms), std::future_status::timeout);
    release.set_value();
    auto second = connecting.get();
    EXPECT_EQ(second->ReadBytes(kByteOrderMark.size()), kByteOrderMark);
    second->Send("second\n");
    EXPECT_EQ(second->ReadLine(), "reply second");  // the first client's reply never comes here
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(IpcServer, DropsAClientWhoseLineNeverEndsWithALogEntry) {
    auto log = std::make_shared<engine::testing::RecordingLogger<host::IpcServer>>();
    LineLog lines;
    host::IpcServer server(host::NewPipeName(), log);
    server.LineReceived = [&](const std::string& line) { lines.Add(line); };
    server.Start();
    auto client = ConnectReady(server);
    // The longest line allowed, not counting its end: with the \n it is delivered whole, and one
    // more byte makes it too long.
    const std::string longest(host::IpcServer::kMaxLineSize, 'x');
    client->Send(longest + "\n");
    // Stops the test when no line came, since the next check reads element 0.
    ASSERT_EQ(lines.WaitFor(1).size(), 1u);
    EXPECT_EQ(lines.WaitFor(1)[0].size(), longest.size());
    const auto warnings = [&] {
        std::vector<std::string> found;
        for (const auto& entry : log->Entries()) {
            if (entry.Level == 'W') found.push_back(entry.Message);
        }
        return found;
    };
    EXPECT_TRUE(warnings().empty());

    try {
        client->Send(longest + "x");  // one byte more than a line may have, and no end
        // Another 1,048,576 bytes, still without an end; by now the server may already have
        // dropped the client.
        client->Send(std::string(1 << 20, 'x'));
    } catch (const platform::PipeError&) {
        // the server may hang up while this is still being sent
    }
    EXPECT_TRUE(client->WaitForEnd(10s));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("16 MiB"), std::string::npos);
    // Only the first line was delivered; the one over the limit is dropped whole, not cut to size.
    EXPECT_EQ(lines.WaitFor(2, 50ms).size(), 1u);

    auto next = ConnectReady(server);  // the server goes on with the next client
}

TEST(IpcServer, StopDisconnectsTheClientAndIsFinal) {
    LineLog log;
    host::IpcServer server(host::NewPipeName());
    server.LineReceived = [&](const std::string& line) { log.Add(line); };
    server.Start();
    auto client = ConnectReady(server);

    // Called with the client still connected, so the client must see the end of its stream without
    // closing anything itself.
    server.Stop();
    EXPECT_TRUE(client->WaitForEnd());
    server.Stop();   // does nothing
    server.Start();  // a stopped server lets nobody in again
    EXPECT_FALSE(server.SendAsync("after stop"));
    EXPECT_THROW(platform::ConnectToPipe(server.PipeName()), platform::PipeError);
    EXPECT_TRUE(log.WaitFor(1, 50ms).empty());
}

// A pipe whose creation never returns until the test lets it fail.
class StuckListener : public platform::IPipeListener {
public:
    StuckListener(std::shared_ptr<std::promise<void>> entered, std::shared_future<void> release)
        : entered_(std::move(entered)), release_(std::move(release)) {}
    // Reports that the server has reached the creation, blocks until the release, and then fails
    // instead of giving out an instance. The promise can be set only once, so this serves a single
    // call.
    std::unique_ptr<platform::IPipeInstance> CreateInstance() override {
        entered_->set_value();
        release_.wait();
        throw platform::PipeError("released");
    }

private:
    // Shared with the test, so it stays valid for whichever of the two uses it last.
    std::shared_ptr<std::promise<void>> entered_;
    std::shared_future<void> release_;
};

TEST(IpcServer, StopReturnsAfterAboutTwoSecondsWhenTheWaitingDoesNotEnd) {
    auto entered = std::make_shared<std::promise<void>>();
    // The future is taken before the server starts, so the wait below cannot miss the signal.
    auto creating = entered->get_future();
    std::promise<void> release;
    host::IpcServer server(host::NewPipeName(),
                           std::make_unique<StuckListener>(entered, release.get_future().share()));
    server.Start();
    // Without this wait Stop could run before the server's thread is stuck, and the time taken
    // would prove nothing.
    creating.wait();
    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // Lets the blocked creation end, by its exception, before the test's objects go away.
    release.set_value();
    // The lower bound shows that Stop did wait for the thread; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4000ms);
}

TEST(IpcServer, AnswersTenThousandLinesInOrderAndDropsTheMalformedOnes) {
    constexpr int kLines = 10'000;
    host::IpcServer server(host::NewPipeName());
    server.LineReceived = [&](const std::string& line) {
        // For "{not a number 3" std::stoi finds no digits at the start and throws, so no answer is
        // sent and the next line must still be handled.
        const int number = std::stoi(line);  // a malformed line throws here
        server.SendAsync("answer " + std::to_string(number));
    };
    server.Start();
    auto client = ConnectReady(server);

    std::vector<std::string> expected;
    std::string traffic;
    for (int i = 0; i < kLines; ++i) {
        // Picks 3, 10, 17 and so on up to 9999: 1429 malformed lines, which leaves 8571 answers to
        // expect.
        if (i % 7 == 3) {
            traffic += "{not a number " + std::to_string(i) + "\r\n";
        } else {
            // Odd numbers end in \n and even ones in \r\n, so both ends alternate through the
            // traffic.
            traffic += std::to_string(i) + (i % 2 ? "\n" : "\r\n");
            expected.push_back("answer " + std::to_string(i));
        }
    }
    // Sends while the test reads the answers. On one thread, both directions could fill up, with
    // each side waiting for the other to read.
    std::thread sender([&] {
        // Slices of 1000 bytes pay no heed to line ends, so the server has to join lines that are
        // split between writes.
        for (std::size_t at = 0; at < traffic.size(); at += 1000) {
            client->Send(std::string_view(traffic).substr(at, 1000));
        }
    });
    std::vector<std::string> answers;
    while (answers.size() < expected.size()) {
        auto line = client->ReadLine(10s);
        // A missing answer ends the loop, and the comparison below then shows what was lacking.
        if (!line) {
            break;
        }
        answers.push_back(*line);
    }
    sender.join();
    EXPECT_EQ(answers, expected);
}

TEST(IpcServer, LinesOfConcurrentSendsNeverMix) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 300;
    host::IpcServer server(host::NewPipeName());
    server.Start();
    auto client = ConnectReady(server);

    std::atomic<int> failed = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            // Each thread fills its lines with its own letter, a to d, so a piece of another
            // thread's line would stand out.
            const std::string body(3000, static_cast<char>('a' + t));
            for (int i = 0; i < kLinesEach; ++i) {
                if (!server.SendAsync(std::to_string(t) + ":" + std::to_string(i) + ":" + body)) {
                    ++failed;
                }
            }
        });
    }
    // The next number expected from each thread. Threads may interleave in any order, but the
    // lines of one thread must arrive in the order it sent them.
    std::vector<int> nextOf(kThreads, 0);
    for (int received = 0; received < kThreads * kLinesEach; ++received) {
        const auto line = client->ReadLine(10s);
        ASSERT_TRUE(line.has_value()) << "after " << received << " lines";
        // Reads the thread number from a single digit, so kThreads must not go above 10.
        const int t = (*line)[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line->substr(0, 20);
        // The full line expected: the fifth line of thread 2 is "2:4:" followed by 3000 times c.
        const std::string whole = std::to_string(t) + ":" + std::to_string(nextOf[t]) + ":" +
                                  std::string(3000, static_cast<char>('a' + t));
        ASSERT_EQ(*line, whole) << "line " << received;
        ++nextOf[t];
    }
    // All threads must be done before the number of failed sends is final.
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(failed, 0);
}

}  // namespace
