#include "host/overlay/overlay_hook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/address_space_limit.h"
#include "tests/support/event_count.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTrigger = "CCore::~CCore";

// Appends as the game does: open, write, close.
void Append(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Puts the whole file in place at once, so a watcher never sees it half written.
void WriteWhole(const fs::path& file, const std::string& text) {
    const fs::path draft = file.string() + ".draft";
    std::ofstream(draft, std::ios::binary) << text;
    fs::rename(draft, file);
}

// Writes again and again, as new text, until the watcher fires or time runs out: the
// watcher only reads what comes after it has opened the file.
int WriteUntilFired(test_support::EventCount& count, const std::function<void()>& write) {
    const auto deadline = Clock::now() + 5s;
    while (count.Count() == 0 && Clock::now() < deadline) {
        write();
        count.WaitForFirst(100ms);
    }
    return count.Count();
}

class OverlayHookTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder_{"overlay-hook-test"};
    fs::path log_ = folder_ / "logfile.txt";
};

TEST_F(OverlayHookTest, TextAlreadyInTheFileNeverFires) {
    WriteWhole(log_, std::string("[12:00:00] ") + kTrigger + "\r\nand more text\r\n");
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe(count.Handler());
    EXPECT_EQ(count.WaitForFirst(700ms), 0);
    Append(log_, "[12:00:01] nothing to see\r\n");
    EXPECT_EQ(count.WaitForFirst(300ms), 0);
}

TEST_F(OverlayHookTest, ANewLineHoldingTheTextInAnyCaseFiresOnceAndReadingStops) {
    WriteWhole(log_, "[12:00:00] game started\n");
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe(count.Handler());
    EXPECT_EQ(WriteUntilFired(count, [&] { Append(log_, "[12:00:05] ccore::~ccore: bye\n"); }), 1);
    Append(log_, std::string(kTrigger) + "\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count.Count(), 1);
}

TEST_F(OverlayHookTest, WaitsForAMissingFileAndStartsAtItsEndOnceItExists) {
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe(count.Handler());
    std::this_thread::sleep_for(600ms);
    WriteWhole(log_, std::string(kTrigger) + "\n");  // there before the watcher opens it
    EXPECT_EQ(count.WaitForFirst(1200ms), 0);
    EXPECT_EQ(WriteUntilFired(count, [&] { Append(log_, std::string(kTrigger) + "\n"); }), 1);
}

TEST_F(OverlayHookTest, KeepsFollowingTheFileTheWriterRenamedOrDeleted) {
    for (const bool rename : {true, false}) {
        WriteWhole(log_, "start\n");
        std::ofstream game(log_, std::ios::binary | std::ios::app);  // the game's open file
        test_support::EventCount count;
        host::OverlayHook hook(log_.string(), kTrigger);
        hook.Triggered().Subscribe(count.Handler());
        std::this_thread::sleep_for(200ms);
        if (rename) {
            fs::rename(log_, folder_ / "logfile.txt.1");
        } else {
            fs::remove(log_);
        }
        WriteWhole(log_, "a new log\n");
        const int fired = WriteUntilFired(count, [&] { game << kTrigger << std::endl; });
        EXPECT_EQ(fired, 1) << (rename ? "renamed" : "deleted");
        fs::remove(log_);
    }
}

TEST_F(OverlayHookTest, TextSplitBetweenTwoWritesThatEachReachedTheEndIsNotFound) {
    WriteWhole(log_, "");
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe(count.Handler());
    std::this_thread::sleep_for(300ms);
    Append(log_, "CCore::");
    std::this_thread::sleep_for(400ms);
    Append(log_, "~CCore\n");
    EXPECT_EQ(count.WaitForFirst(400ms), 0);
}

TEST_F(OverlayHookTest, AnOverlongLineIsSkippedWithinALittleMemoryAndTheNextLineCounts) {
    WriteWhole(log_, "start\n");
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe(count.Handler());
    std::this_thread::sleep_for(300ms);  // the watch has opened the file and is at its end
    // Whoever may write the game's folder may make its log grow by a line without end: here
    // 128 MiB of zero bytes (a hole in the file), far more than the watch may keep.
    test_support::LimitAddressSpaceGrowth(std::size_t{32} << 20);
    fs::resize_file(log_, fs::file_size(log_) + (std::size_t{128} << 20));
    Append(log_, " the long line's end\n");
    EXPECT_EQ(WriteUntilFired(count, [&] { Append(log_, std::string(kTrigger) + "\n"); }), 1);
}

TEST_F(OverlayHookTest, DisposeInsideTheHandlerReturnsAtOnceAndFromOutsideEndsTheWait) {
    WriteWhole(log_, "");
    std::optional<std::chrono::nanoseconds> insideTook;
    test_support::EventCount count;
    host::OverlayHook hook(log_.string(), kTrigger);
    hook.Triggered().Subscribe([&] {
        const auto before = Clock::now();
        hook.Dispose();
        insideTook = Clock::now() - before;
    });
    hook.Triggered().Subscribe(count.Handler());
    ASSERT_EQ(WriteUntilFired(count, [&] { Append(log_, std::string(kTrigger) + "\n"); }), 1);
    ASSERT_TRUE(insideTook.has_value());
    EXPECT_LT(*insideTook, 500ms);

    host::OverlayHook waiting((folder_ / "missing.txt").string(), kTrigger);
    std::this_thread::sleep_for(100ms);  // now in one of its 500 ms pauses
    const auto before = Clock::now();
    waiting.Dispose();
    EXPECT_LT(Clock::now() - before, 1000ms);
    waiting.Dispose();  // a second call does nothing
}

}  // namespace
