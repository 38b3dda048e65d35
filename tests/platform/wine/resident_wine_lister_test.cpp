// The lister kept running per prefix, with shell scripts standing in for the lister (run by
// /bin/sh in place of Wine's loader): each question answered by the same running lister, however
// the prefix and loader are named, a lister that ended by itself started again, answers that stay
// apart whatever the processes are called, and the ways a question fails.
#include "platform/linux/wine/resident_wine_lister.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stop_token>
#include <thread>

#include "platform/linux/wine/wine_process_list.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_detail::AskResidentLister;
using platform::linux_detail::ParseWindowsProcessList;
using platform::linux_detail::WineSetup;
using ::testing::HasSubstr;

// Answers a question with the lister's own id, so that the test sees which lister answered.
constexpr const char* kAnswer = R"(printf 'process\t%s\t0\t0\t-\tx.exe\nend\n' $$)";

// Answers each question with a line per process: its own id with the prefix it was given.
constexpr const char* kAnswerWithPrefix =
    R"(while read line; do printf 'process\t%s\t0\t0\t-\t%s\nend\n' $$ "$WINEPREFIX"; done)";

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

// The prefix and loader as the watcher (canonical prefix, loader from PATH) and the overlay's
// look-ups (the prefix as given, the loader's path) name them, with a trailing slash, through
// links, with "." and "..": one lister answers them all, and it runs in the canonical prefix.
TEST_F(ResidentLister, EveryNamingOfOnePrefixAndLoaderSharesOneLister) {
    const fs::path folder = fs::canonical(folder_.Path());
    fs::create_directory(folder / "prefix");
    fs::create_directory_symlink(folder / "prefix", folder / "linked prefix");
    fs::create_symlink("/bin/sh", folder / "linked sh");
    auto program = Lister(kAnswerWithPrefix);
    struct Naming {
        fs::path Prefix;
        std::string Loader;
        fs::path Canonical;
    } namings[] = {
        {folder / "prefix", "/bin/sh", folder / "prefix"},
        {folder / "prefix/", "sh", folder / "prefix"},
        {folder / "linked prefix", (folder / "linked sh").string(), folder / "prefix"},
        {folder / "linked prefix/../prefix/.", "/bin/sh", folder / "prefix"},
        // A prefix not made yet: the same folder once Wine has made it.
        {folder / "new", "/bin/sh", folder / "new"},
        {folder / "linked prefix/../new/", "sh", folder / "new"},
    };
    std::map<fs::path, std::uint32_t> listerOf;
    for (const auto& naming : namings) {
        setup_ = WineSetup{naming.Prefix, naming.Loader};
        auto answer = Ask(program);
        ASSERT_TRUE(answer.has_value()) << naming.Prefix << ": " << why_;
        auto list = ParseWindowsProcessList(*answer);
        ASSERT_TRUE(list.has_value() && list->size() == 1) << *answer;
        EXPECT_EQ(list->front().ImagePath, naming.Canonical.string()) << naming.Prefix;
        auto [lister, added] = listerOf.try_emplace(naming.Canonical, list->front().Id);
        EXPECT_EQ(list->front().Id, lister->second)
            << naming.Prefix << " with " << naming.Loader << " has a lister of its own";
    }
}

// A program whose file name holds line ends with "end" between them, as the lister writes it:
// its answer and every later one come whole.
TEST_F(ResidentLister, ANameWithLineEndsLeavesEveryLaterAnswerIntact) {
    auto program =
        Lister(R"(while read line; do printf 'process\t7\t0\t0\t-\tC:\\odd%%0Aend%%0Aname.exe\n)"
               R"(process\t%s\t7\t0\t-\tC:\\after.exe\nend\n' $$; done)");
    for (int question = 1; question <= 3; ++question) {
        auto answer = Ask(program);
        ASSERT_TRUE(answer.has_value()) << why_;
        auto list = ParseWindowsProcessList(*answer);
        ASSERT_TRUE(list.has_value()) << "answer " << question << ": " << *answer;
        ASSERT_EQ(list->size(), 2u) << *answer;
        EXPECT_EQ((*list)[0].ImagePath, "C:\\odd\nend\nname.exe");
        EXPECT_EQ((*list)[1].ImagePath, "C:\\after.exe");
        EXPECT_EQ((*list)[1].Id, static_cast<std::uint32_t>(ListerPid()));
    }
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

// The lister is a Windows program of ours run by Wine in the prefix: as for every Wine program,
// never in a prefix that another user could change.
TEST_F(ResidentLister, IsNotStartedInAPrefixThatOthersMayChange) {
    const fs::path open = folder_ / "open";
    fs::create_directories(open / "prefix");
    fs::permissions(open, static_cast<fs::perms>(0777));
    setup_ = WineSetup{open / "prefix", "/bin/sh"};
    EXPECT_EQ(Ask(Lister(std::string("read line; ") + kAnswer)), std::nullopt);
    EXPECT_EQ(why_, "the process lister is not started: the Wine prefix " +
                        (open / "prefix").string() + " has on its path the folder " +
                        fs::canonical(open).string() +
                        ", which other users may write, and Wine is not started in a prefix "
                        "that other users can change");
    EXPECT_FALSE(fs::exists(folder_ / "pid"));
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
