/*
 * Checks that MainController::Activate starts the process watcher on the first call and answers
 * with the number of the watcher's state. Later calls read the state afresh without another start,
 * even after a start that threw. A call that arrives during the first start must wait for it, or
 * it would answer with the state from before.
 */
#include "host/window/main_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using shared::ProcessState;

// A watcher whose start takes a while and finds a game already running.
class SlowWatcher final : public shared::IProcessWatcher {
public:
    void StartWatcher() override {
        ++starts;
        // Long enough for two first calls to overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Thrown before the state is set, so the next call answers 0, for UnExists.
        if (failStart) throw std::runtime_error("no process events");
        state = ProcessState::AlreadyRunning;
    }
    ProcessState State() const override { return state; }
    platform::WindowId WindowHandle() const override { return 0; }

    std::atomic<int> starts{0};
    std::atomic<ProcessState> state{ProcessState::UnExists};
    bool failStart = false;
};

TEST(MainControllerTest, TheFirstCallStartsTheWatcherAndEveryCallAnswersItsState) {
    SlowWatcher watcher;
    host::MainController controller(watcher);
    EXPECT_EQ(watcher.starts, 0);

    EXPECT_EQ(controller.Activate(), 1);
    watcher.state = ProcessState::Running;
    EXPECT_EQ(controller.Activate(), 3);
    EXPECT_EQ(watcher.starts, 1);
}

TEST(MainControllerTest, TwoFirstCallsAtOnceStartTheWatcherOnceAndBothSeeWhatItFound) {
    SlowWatcher watcher;
    host::MainController controller(watcher);
    // No state is expected to answer -1, so a call that never returned a value would show.
    std::int32_t first = -1;
    std::int32_t second = -1;
    std::thread a([&] { first = controller.Activate(); });
    std::thread b([&] { second = controller.Activate(); });
    a.join();
    b.join();
    EXPECT_EQ(watcher.starts, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(MainControllerTest, AFailedStartReachesTheFirstCallerAndIsNotTriedAgain) {
    SlowWatcher watcher;
    watcher.failStart = true;
    host::MainController controller(watcher);
    EXPECT_THROW(controller.Activate(), std::runtime_error);
    EXPECT_EQ(controller.Activate(), 0);
    EXPECT_EQ(watcher.starts, 1);
}

}  // namespace
