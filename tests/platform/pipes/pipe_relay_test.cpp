/*
 * Runs the real relay under Wine and checks both its traffic and its end. Start launches a relay
 * for the fixture's pipe name and records each reported end in ended_, which Ended reads under the
 * same lock. Instances then come from the relay's listener, as they would from a local one. Relay
 * processes are found by the pipe name on their command line, which lets the tests kill them or
 * see that they are gone. A relay that was stopped must leave no report, one that died exactly
 * one.
 */
#include "platform/pipes/pipe_relay.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_programs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ProcessesWith;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads from `connection` until `text` has come; false when the stream ended first.
bool ReadUntil(platform::IPipeConnection& connection, std::string_view text) {
    // The text may arrive split over several reads, so the search covers everything received so
    // far: "pi" and then "ng" still match "ping". Bytes that came after the text in the same read
    // are dropped.
    std::string received;
    char buffer[4096];
    while (received.find(text) == std::string::npos) {
        const std::size_t count = connection.Read(buffer);
        if (count == 0) return false;
        received.append(buffer, count);
    }
    return true;
}

class PipeRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::TestWine(); }

    std::shared_ptr<platform::IPipeRelay> Start(
        platform::RelayLink link = platform::RelayLink::Socketpair) {
        // Kept in the fixture so that it outlives this call. A second Start replaces it, so the
        // earlier relay is stopped first.
        relays_ = test_support::TestRelays(link);
        return relays_->Start(pipeName_, test_support::TestWine(), [this](const std::string& why) {
            std::lock_guard lock(mutex_);
            ended_.push_back(why);
        });
    }

    std::vector<std::string> Ended() {
        // Returns a copy, so the caller can look at it while the callback adds to the list.
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // The process id keeps test runs at the same time off each other's pipes, and keeps
    // ProcessesWith from finding their relays.
    const std::string pipeName_ = "Vorlum-relay-test-" + std::to_string(::getpid());
    test_support::TempDirectory folder_{"pipe-relay-test"};
    test_support::WindowsTestOverlay overlay_{folder_.Path()};
    std::unique_ptr<platform::IPipeRelays> relays_;
    std::mutex mutex_;
    std::vector<std::string> ended_;
};

TEST_F(PipeRelayTest, AWindowsClientReachesTheListenerThroughEitherLink) {
    for (const auto link : {platform::RelayLink::Socketpair, platform::RelayLink::Loopback}) {
        SCOPED_TRACE(link == platform::RelayLink::Socketpair ? "socketpair" : "loopback");
        // The record of the first round would otherwise be read again in the second. Removing a
        // file that does not exist is no error.
        fs::remove(overlay_.Program().parent_path() / "overlay-record.txt");
        auto relay = Start(link);
        auto listener = relay->Listener();
        auto instance = listener->CreateInstance();
        EXPECT_EQ(relay->WaitUntilListening(), std::nullopt);

        // Nothing secret on the relay's command line: its pipe's name and at most a descriptor.
        for (const int pid : ProcessesWith(pipeName_)) {
            EXPECT_FALSE(
                std::regex_search(test_support::CommandLineOf(pid), std::regex("[0-9a-f]{64}")));
        }

        overlay_.Script({"ping", "@expect 1", "@exit"});
        // Run gives its result only once the client program has finished, so it needs a thread
        // while this one plays the server.
        auto client = std::async(std::launch::async, [&] { return overlay_.Run(pipeName_); });
        ASSERT_TRUE(instance->WaitForConnection({}));
        instance->Write(kByteOrderMark);
        EXPECT_TRUE(ReadUntil(*instance, "ping\r\n"));
        instance->Write("pong\r\n");
        EXPECT_TRUE(client.get());
        // The byte order mark sent first does not show up in the record, neither as a line of its
        // own nor in front of "pong".
        EXPECT_EQ(overlay_.Record("recv "), std::vector<std::string>{"pong"});
        char buffer[16];
        EXPECT_EQ(instance->Read(buffer), 0u);  // the client has gone
        // The next round uses the same pipe name, so this relay has to let go of it first.
        relay->Stop();
    }
    EXPECT_TRUE(Ended().empty());
}

TEST_F(PipeRelayTest, StopEndsTheRelayAndItsPipeWithoutAReport) {
    auto relay = Start();
    auto listener = relay->Listener();
    auto instance = listener->CreateInstance();
    EXPECT_FALSE(ProcessesWith(pipeName_).empty());

    relay->Stop();
    // A second Stop has to be harmless.
    relay->Stop();
    EXPECT_TRUE(test_support::WaitUntil([&] { return ProcessesWith(pipeName_).empty(); }));
    // A stopped relay makes the wait throw; false is kept for a wait ended by its stop token.
    EXPECT_THROW(instance->WaitForConnection({}), platform::PipeError);
    EXPECT_THROW(listener->CreateInstance(), platform::PipeError);
    // That no report comes cannot be waited for, so a late one gets a moment to arrive.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Ended().empty());
}

TEST_F(PipeRelayTest, ARelayThatDiesIsReportedAndWhatWaitsOnItEnds) {
    auto relay = Start();
    auto listener = relay->Listener();
    auto instance = listener->CreateInstance();
    auto waiting = std::async(std::launch::async, [&] { return instance->WaitForConnection({}); });
    // SIGKILL cannot be caught, so the relay gets no chance to say goodbye and its end shows only
    // from outside.
    for (const int pid : ProcessesWith(pipeName_)) ::kill(pid, SIGKILL);

    ASSERT_TRUE(test_support::WaitUntil([&] { return !Ended().empty(); }));
    EXPECT_EQ(Ended(), std::vector<std::string>{"the pipe relay ended (signal 9)"});
    // get() rethrows here what WaitForConnection threw on its own thread.
    EXPECT_THROW(waiting.get(), platform::PipeError);
    EXPECT_THROW(listener->CreateInstance(), platform::PipeError);
    relay->Stop();  // changes nothing now
    EXPECT_EQ(Ended().size(), 1u);
}

// The overlay, losing its pipe, may exit and stop the relay as soon as the relay let go of its
// end, before the relay's exit was known or collected: it is reported all the same.
TEST_F(PipeRelayTest, ARelayStoppedAsItDiesIsReportedAsDead) {
    auto relay = Start();
    auto listener = relay->Listener();
    auto instance = listener->CreateInstance();
    auto waiting = std::async(std::launch::async, [&] { return instance->WaitForConnection({}); });
    for (const int pid : ProcessesWith(pipeName_)) ::kill(pid, SIGKILL);
    EXPECT_THROW(waiting.get(), platform::PipeError);
    // Stop normally silences the report. Here the relay was dead before the call, so the report
    // still has to come.
    relay->Stop();
    ASSERT_TRUE(test_support::WaitUntil([&] { return !Ended().empty(); }));
    EXPECT_EQ(Ended(), std::vector<std::string>{"the pipe relay ended (signal 9)"});
}

TEST_F(PipeRelayTest, TheRelayNeverOutlivesTheProgramThatStartedIt) {
    test_support::ChildProcess probe(LUMO_PIPE_RELAY_PROBE, {pipeName_});
    ASSERT_EQ(probe.ReadLine(60s), "listening");
    ASSERT_FALSE(ProcessesWith(pipeName_).empty());
    probe.KillGroup();  // the relay runs in a process group of its own: the kill misses it
    // The killed probe could not call Stop, so the relay has to end without being told to.
    EXPECT_TRUE(test_support::WaitUntil([&] { return ProcessesWith(pipeName_).empty(); }));
}

TEST_F(PipeRelayTest, ARelayThatCannotStartSaysWhy) {
    relays_ = test_support::TestRelays();
    // A copy, so the broken loader path does not reach the environment the other tests use.
    platform::WineEnvironment noLoader = test_support::TestWine();
    noLoader.Loader = folder_ / "no-such-wine";
    EXPECT_THROW(relays_->Start(pipeName_, noLoader, {}), platform::ProcessError);
    EXPECT_THROW(relays_->Start("a\\b", test_support::TestWine(), {}), platform::ProcessError);
}

}  // namespace
