// The lister kept running per prefix, with shell scripts standing in for the lister (run by
// /bin/sh in place of Wine's loader): each question answered by the same running lister, a
// lister that ended by itself started again, and the ways a question fails.
#include "platform/linux/resident_wine_lister.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_detail::AskResidentLister;
using platform::linux_detail::WineSetup;
using ::testing::HasSubstr;

// Answers a question with the lister's own id, so that the test sees which lister answered.
constexpr const char* kAnswer = R"(printf 'process\t%s\t0\t0\t-\tx.exe\nend\n' $$)";

class ResidentLister : public ::testing::Test {
protected:
    // A stand-in lister running `script`; each test's prefix is its own, so is its lister.
    fs::path Lister(const std::string& script) {
        fs::path program = folder_ / "lister.sh";
        std::ofstream(program) << "echo $$ > '" << (folder_ / "pid").string() << "'\n"
                               << script << "\n";
        return program;
    }

    std::optional<std::string> Ask(const fs::path& program, std::stop_token stop = {}) {
        why_.clear();
        return AskResidentLister(setup_, program, stop, why_);
    }

    int ListerPid() const { return std::stoi(test_support::ReadFileText(folder_ / "pid")); }

    static bool Gone(int pid) {
        return test_support::WaitUntil(
            [pid] { return !fs::exists("/proc/" + std::to_string(pid)); });
    }

    test_support::TempDirectory folder_{"lumo-lister"};
    WineSetup setup_{folder_.Path() / "prefix", "/bin/sh"};
    std::string why_;
};

TEST_F(ResidentLister, AnswersEachQuestionFromTheSameRunningLister) {
    auto program =
        Lister(std::string("while read line; do [ \"$line\" = list ] && ") + kAnswer + "; done");
    auto first = Ask(program);
    ASSERT_TRUE(first.has_value()) << why_;
    EXPECT_THAT(*first, ::testing::EndsWith("\nend\n"));
    EXPECT_THAT(*first, HasSubstr("\t" + std::to_string(ListerPid()) + "\t"));
    EXPECT_EQ(Ask(program), first);
}

// The lister ends by itself when its prefix has nothing else running; the next question starts
// it again (and writing to the one that ended does not end this process).
TEST_F(ResidentLister, AListerThatEndedByItselfIsStartedAgain) {
    auto program = Lister(std::string("read line; ") + kAnswer + "; exit 0");
    auto first = Ask(program);
    ASSERT_TRUE(first.has_value()) << why_;
    int firstPid = ListerPid();
    ASSERT_TRUE(Gone(firstPid));
    auto second = Ask(program);
    ASSERT_TRUE(second.has_value()) << why_;
    EXPECT_NE(ListerPid(), firstPid);
    EXPECT_THAT(*second, HasSubstr("\t" + std::to_string(ListerPid()) + "\t"));
}

TEST_F(ResidentLister, AQuestionFailsWithItsReason) {
    struct Case {
        const char* Script;
        const char* Loader;
        const char* Why;
    } cases[] = {
        {"read line; exit 3", "/bin/sh", "ended without an answer"},
        {"read line; printf 'process\\t1\\t0\\t0\\t-\\tx.exe\\n'; exit 0", "/bin/sh",
         "ended without an answer"},  // cut short
        {"exit 0", "/nonexistent/wine", "cannot be started"},
    };
    int prefix = 0;
    for (const auto& c : cases) {
        setup_ = WineSetup{folder_.Path() / std::to_string(++prefix), c.Loader};
        EXPECT_EQ(Ask(Lister(c.Script)), std::nullopt) << c.Script;
        EXPECT_THAT(why_, HasSubstr(c.Why)) << c.Script;
    }
}

// A question called off ends at once, and so does the lister that was asked.
TEST_F(ResidentLister, AQuestionCalledOffEndsTheLister) {
    auto program = Lister("read line; sleep 600");
    std::stop_source stop;
    std::jthread callOff([&] {
        test_support::WaitUntil([&] { return fs::exists(folder_ / "pid"); });
        stop.request_stop();
    });
    EXPECT_EQ(Ask(program, stop.get_token()), std::nullopt);
    EXPECT_THAT(why_, HasSubstr("called off"));
    EXPECT_TRUE(Gone(ListerPid()));
}

}  // namespace
