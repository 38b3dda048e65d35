/*
 * Checks the promises of the UI loop's dispatcher: work runs on the UI thread, in posting order,
 * not inside the post call itself, and not before its delay is over. The first three tests turn
 * the loop through the session's pump, while the last one enters Run and leaves it through Quit.
 * Callbacks capture locals by reference, so each test waits for its work before returning.
 */
#include "platform/desktop/ui_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/desktop_session.h"

namespace platform {
namespace {

TEST(UiLoopTest, PostedWorkRunsOnTheUiThreadInPostingOrder) {
    auto& session = test_support::DesktopSession::Get();
    auto dispatcher = session.Loop().Dispatcher();
    const auto uiThread = std::this_thread::get_id();
    std::vector<int> ran;
    std::atomic<bool> allOnUiThread = true;

    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            // The index is captured by value because the loop variable changes before the callback
            // runs.
            dispatcher->Post([&, i] {
                if (std::this_thread::get_id() != uiThread) allOnUiThread = false;
                ran.push_back(i);
            });
        }
    });
    // The worker is done before the loop is pumped, so `ran` is read and written on this thread
    // alone and needs no lock.
    worker.join();
    ASSERT_TRUE(session.PumpUntil([&] { return ran.size() == 100; }));
    EXPECT_TRUE(allOnUiThread);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(UiLoopTest, WorkPostedOnTheUiThreadRunsAfterThePostReturns) {
    auto& session = test_support::DesktopSession::Get();
    std::vector<std::string> steps;
    session.Loop().Dispatcher()->Post([&] {
        // If Post ran its work directly when already on the UI thread, "inner" would come first.
        session.Loop().Dispatcher()->Post([&] { steps.push_back("inner"); });
        steps.push_back("outer done");
    });
    ASSERT_TRUE(session.PumpUntil([&] { return steps.size() == 2; }));
    EXPECT_EQ(steps, (std::vector<std::string>{"outer done", "inner"}));
}

TEST(UiLoopTest, DelayedWorkWaitsItsTime) {
    auto& session = test_support::DesktopSession::Get();
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    session.Loop().Dispatcher()->PostDelayed(std::chrono::milliseconds(200),
                                             [&] { ran = std::chrono::steady_clock::now(); });
    // A default time point stands for "has not run yet".
    ASSERT_TRUE(session.PumpUntil([&] { return ran != std::chrono::steady_clock::time_point{}; }));
    EXPECT_GE(ran - start, std::chrono::milliseconds(200));
}

TEST(UiLoopTest, QuitFromAnotherThreadEndsRunAndAFailingPostEndsOnlyItself) {
    auto& session = test_support::DesktopSession::Get();
    auto dispatcher = session.Loop().Dispatcher();
    bool after = false;
    dispatcher->Post([] { throw std::runtime_error("fails"); });
    dispatcher->Post([&] { after = true; });
    // This post can land before or during Run, but it follows the other two in the queue. So by
    // the time Run returns, the throwing callback and the one after it have had their turn.
    std::thread quitter([&] { dispatcher->Post([&] { session.Loop().Quit(); }); });
    session.Loop().Run();
    quitter.join();
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace platform
