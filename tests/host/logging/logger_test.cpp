/*
 * Checks the logger through the files it leaves behind: the path and access rights, the exact
 * bytes of entries, and the order of entries from several loggers and threads. Most tests create
 * loggers in a temporary folder with a clock they control, log, call Flush and then read the file
 * back. Flush has to come before the read, because entries are queued and written later by a
 * writer that loggers of the same file share. The last tests cover files that cannot be written
 * and links on the way to the log, partly by driving LogFileWriter directly.
 */
#include "host/logging/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/logging/log_file_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/open_data_root.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

// A category tag: the logger is given the type only for its kLogCategory text, which appears in
// front of the level in each entry that shows its category.
struct MainWindow {
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.MainWindow";
};
struct AppConfigurationService {
    static constexpr std::string_view kLogCategory =
        "Vorlix_Lumo_WinUI.Services.AppConfigurationService";
};

// The time loggers are created at unless a test changes it. It gives the file name
// log-app-2025-03-07-14-05-09.txt, which several tests spell out.
constexpr platform::LocalDateTime kCreated{2025, 3, 7, 14, 5, 9};

// Reads in binary mode so that \r\n is compared byte for byte. A file that is missing or cannot be
// opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A clock that tells whatever time the test sets.
class LoggerTest : public ::testing::Test {
protected:
    // The lambda reads now_ at each call, so changing now_ also moves the clock of loggers that
    // already exist. It captures the fixture, so a logger must not use it after the test ends.
    host::LocalClock Clock() {
        return [this] { return now_; };
    }

    test_support::TempDirectory dir_{"lumo-logger"};
    platform::LocalDateTime now_ = kCreated;
};

TEST_F(LoggerTest, FirstEntryCreatesTheLogsFolderAndTheFileNamedAfterTheCreationTime) {
    host::Logger<MainWindow> logger(dir_.Path(), Clock());
    const auto logs = dir_ / "VORLIXAPP" / "LUMO" / "logs";
    const auto expected = logs / "log-app-2025-03-07-14-05-09.txt";
    EXPECT_EQ(logger.FilePath(), expected);
    // Creating a logger only works out the path; nothing may appear on disk until an entry is
    // logged.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "VORLIXAPP"));

    // Two seconds later than the creation time, so the check can tell the two uses of the clock
    // apart: the entry must show 14:05:11 while the file name keeps 14-05-09.
    now_ = {2025, 3, 7, 14, 5, 11};
    logger.LogInformation("Update check started");
    logger.Flush();

    // No byte-order mark: the file starts with the entry itself.
    EXPECT_EQ(ReadFile(expected),
              "[07.03.2025 14:05:11] [Vorlix_Lumo_WinUI.MainWindow:Information] "
              "Update check started\r\n");
    // The user's own folders and file: open to this user only.
    for (const auto& folder : {dir_ / "VORLIXAPP", dir_ / "VORLIXAPP" / "LUMO", logs}) {
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
    }
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(test_support::FileMode(expected), 0600u);
}

// One logging call and the exact bytes it must leave in the file, with an empty text for no
// output.
struct EntryCase {
    const char* name;
    std::function<void(shared::ILogger<AppConfigurationService>&)> log;
    std::string expected;
};

// The switches after the message are, in order, category, time and line end, and LogError takes
// its details before them. So LogWarning("m", false) drops the category but keeps the time, giving
// "[31.12.2024 23:59:58] m" and a line end.
TEST_F(LoggerTest, EntriesFollowLevelAndSwitches) {
    const std::string time = "[31.12.2024 23:59:58] ";
    const std::string category = "Vorlix_Lumo_WinUI.Services.AppConfigurationService";
    const std::vector<EntryCase> cases = {
        {"information", [](auto& l) { l.LogInformation("a"); },
         time + "[" + category + ":Information] a\r\n"},
        {"warning", [](auto& l) { l.LogWarning("x"); }, time + "[" + category + ":Warning] x\r\n"},
        {"error details are never written",
         [](auto& l) { l.LogError("failed", "   at Service.Run()\n   at Main()"); },
         time + "[" + category + ":Error] failed\r\n"},
        {"error with the fixed details text", [](auto& l) { l.LogError("failed", "WW2"); },
         time + "[" + category + ":Error] failed\r\n"},
        {"without category", [](auto& l) { l.LogWarning("m", false); }, time + "m\r\n"},
        {"without time", [](auto& l) { l.LogError("m", "", true, false); },
         "[" + category + ":Error] m\r\n"},
        {"without line end", [](auto& l) { l.LogInformation("m", true, true, false); },
         time + "[" + category + ":Information] m"},
        {"all switches off continue one line",
         [](auto& l) {
             // Three entries form one line because only the last call asks for a line end.
             l.LogInformation("Interval: ", false, false, false);
             l.LogInformation("42", false, false, false);
             l.LogWarning(" ms", false, false, true);
         },
         "Interval: 42 ms\r\n"},
        {"null message", [](auto& l) { l.LogInformation(std::string_view{}); },
         time + "[" + category + ":Information] \r\n"},
        {"empty message without parts", [](auto& l) { l.LogInformation("", false, false, false); },
         ""},
        {"UTF-8 kept as given", [](auto& l) { l.LogInformation("Загрузка 50%…", false, false); },
         "Загрузка 50%…\r\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case needs its own folder: the time is the same for all, so in a shared one they
        // would append to the same file.
        test_support::TempDirectory dir("lumo-logger-case");
        now_ = {2024, 12, 31, 23, 59, 58};
        host::Logger<AppConfigurationService> logger(dir.Path(), Clock());
        cases[i].log(logger);
        logger.Flush();
        const auto file = dir / "VORLIXAPP/LUMO/logs" / "log-app-2024-12-31-23-59-58.txt";
        if (cases[i].expected.empty()) {
            // Passes whether the file is empty or was never created, since ReadFile returns an
            // empty text for both.
            EXPECT_TRUE(ReadFile(file).empty());
        } else {
            EXPECT_EQ(ReadFile(file), cases[i].expected);
        }
    }
}

TEST_F(LoggerTest, LoggersCreatedInTheSameSecondShareOneFile) {
    host::Logger<MainWindow> first(dir_.Path(), Clock());
    host::Logger<AppConfigurationService> second(dir_.Path(), Clock());
    // The name has a resolution of one second, so moving from second 9 to 10 is enough to give the
    // third logger a file of its own.
    now_.Second = 10;
    host::Logger<MainWindow> later(dir_.Path(), Clock());
    EXPECT_EQ(first.FilePath(), second.FilePath());
    EXPECT_NE(first.FilePath(), later.FilePath());

    first.LogInformation("one", false, false);
    second.LogInformation("two", false, false);
    first.LogInformation("three", false, false);
    later.LogInformation("elsewhere", false, false);
    // No flush of second is needed: its entry lies in the same queue, between two of first's, and
    // must be written before this returns.
    first.Flush();
    later.Flush();
    EXPECT_EQ(ReadFile(first.FilePath()), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(ReadFile(later.FilePath()), "elsewhere\r\n");
}

TEST_F(LoggerTest, ExistingFileIsAppendedTo) {
    const auto logs = dir_ / "VORLIXAPP/LUMO/logs";
    std::filesystem::create_directories(logs);
    // The temporary stream is closed at the end of this statement, so the earlier text is on disk
    // before the logger opens the file.
    std::ofstream(logs / "log-app-2025-03-07-14-05-09.txt", std::ios::binary) << "earlier\r\n";
    host::Logger<MainWindow> logger(dir_.Path(), Clock());
    logger.LogWarning("now", false, false);
    logger.Flush();
    EXPECT_EQ(ReadFile(logger.FilePath()), "earlier\r\nnow\r\n");
}

TEST_F(LoggerTest, EntriesLoggedBeforeTheLoggerGoesAreStillWritten) {
    std::filesystem::path file;
    {
        // The inner scope destroys the logger right after 1000 entries and without a flush, so
        // some may still be waiting to be written.
        host::Logger<MainWindow> logger(dir_.Path(), Clock());
        file = logger.FilePath();
        for (int i = 0; i < 1000; ++i) logger.LogInformation(std::to_string(i), false, false);
    }
    // The file's writer outlives the logger and writes the rest; later loggers of the same
    // file queue behind it.
    host::Logger<MainWindow> next(dir_.Path(), Clock());
    // The clock has not moved, so this logger has the same file. Once its own entry is flushed,
    // everything queued before it must be there too, in order.
    next.LogInformation("end", false, false);
    next.Flush();
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadFile(file), expected + "end\r\n");
}

TEST_F(LoggerTest, ManyThreadsWritingAtOnceLoseAndInterleaveNothing) {
    constexpr int kThreads = 8;
    constexpr int kEntriesPerThread = 2000;
    const std::string padding(150, '.');

    // Half the threads have loggers of their own, the other half share one logger.
    host::Logger<MainWindow> sharedLogger(dir_.Path(), Clock());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            host::Logger<AppConfigurationService> own(dir_.Path(), Clock());
            // Even threads use their own logger and odd ones the shared logger. The clock stands
            // still, so all of them write to one file.
            shared::ILog& log = t % 2 == 0 ? static_cast<shared::ILog&>(own) : sharedLogger;
            for (int i = 0; i < kEntriesPerThread; ++i) {
                const auto message =
                    "thread " + std::to_string(t) + " entry " + std::to_string(i) + " " + padding;
                if (i % 3 == 0)
                    log.LogWarning(message);
                else
                    log.LogInformation(message);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads' own loggers are gone by now. Flushing the shared one is enough, as their
    // entries went to the same file.
    sharedLogger.Flush();

    // Has to match a whole entry, down to the 150 dots of padding, so a line made of pieces of two
    // entries fails. The groups are level, thread number and entry number.
    const std::regex line(
        R"(\[07\.03\.2025 14:05:09\] \[Vorlix_Lumo_WinUI\.[A-Za-z.]+:(Information|Warning)\] )"
        R"(thread (\d+) entry (\d+) \.{150})");
    std::vector<int> nextEntry(kThreads, 0);
    const auto text = ReadFile(sharedLogger.FilePath());
    std::size_t start = 0;
    int lines = 0;
    // Takes one entry per round, up to the next \r\n, and goes on two characters later. A
    // remainder without a line end fails the test instead of being skipped.
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "unterminated entry at " << start;
        const auto entry = text.substr(start, end - start);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(entry, parts, line)) << entry;
        const int thread = std::stoi(parts[2]);
        const int index = std::stoi(parts[3]);
        // Threads may mix freely, but each thread's entries must be numbered 0, 1, 2 and so on. A
        // lost, repeated or swapped entry shows at once as a wrong number.
        ASSERT_EQ(index, nextEntry[thread]) << "thread " << thread << " out of order";
        ++nextEntry[thread];
        ++lines;
        start = end + 2;
    }
    // 8 threads with 2000 entries each make 16000 lines. The check on nextEntry then shows that
    // every thread reached its full count.
    EXPECT_EQ(lines, kThreads * kEntriesPerThread);
    EXPECT_THAT(nextEntry, ::testing::Each(kEntriesPerThread));
}

// A log that cannot be written says so once, and the program goes on.
TEST_F(LoggerTest, ALogThatCannotBeWrittenIsReportedOnce) {
    // One way of making the log path unusable before the writer first touches it.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& data)> spoil;
    };
    const std::vector<Case> cases = {
        {"a file where the folder belongs",
         [](const auto& data) { std::ofstream(data / "VORLIXAPP") << "not a folder"; }},
        {"a folder where the file belongs",
         [](const auto& data) {
             // Creates a folder under the log file's own name, so the path to it exists but the
             // file cannot be opened for writing.
             std::filesystem::create_directories(
                 data / "VORLIXAPP/LUMO/logs/log-app-2025-03-07-14-05-09.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDirectory data("lumo-logger-spoilt");
        c.spoil(data.Path());
        std::ostringstream errors;
        // The stream and the notice are new for each case, so a report from one case can neither
        // hide nor add to that of the next.
        host::LogFailureNotice notice(errors);
        const auto file = data / "VORLIXAPP/LUMO/logs/log-app-2025-03-07-14-05-09.txt";
        host::LogFileWriter writer(file, data.Path(), notice);
        // The flush between the entries makes them two separate failed writes; queued together,
        // they might fail as one and prove nothing about repetition. Neither flush may hang or
        // throw.
        writer.Enqueue("first\r\n");
        writer.Flush();
        writer.Enqueue("second\r\n");
        writer.Flush();
        const std::string said = errors.str();
        EXPECT_THAT(said, ::testing::StartsWith("vorlix-lumo: cannot write the log file " +
                                                file.string() + " ("));
        // Counting line ends counts the reports: a second one would bring the number to 2.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// A data folder that other users may write: a link one of them planted on the way to the log
// file, or at the file's name, would send the entries into a file of the user's elsewhere.
TEST_F(LoggerTest, LinksAnotherUserPlantedInAnOpenDataFolderAreNotFollowed) {
    // The link has to belong to a different user, which only root can arrange.
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    const std::filesystem::path file = "VORLIXAPP/LUMO/logs/log-app-2025-03-07-14-05-09.txt";
    // Tries the link at each step of the path in turn: the three folders, then the file name
    // itself.
    for (const std::filesystem::path& planted :
         {std::filesystem::path("VORLIXAPP"), std::filesystem::path("VORLIXAPP/LUMO"),
          std::filesystem::path("VORLIXAPP/LUMO/logs"), file}) {
        SCOPED_TRACE(planted);
        test_support::OpenDataRoot root;
        root.WriteVictim(file, "precious");
        root.OpenWayTo(planted);
        ASSERT_TRUE(root.PlantLink(test_support::kNobody, planted));
        std::ostringstream errors;
        host::LogFailureNotice notice(errors);

        host::LogFileWriter writer(root.Data() / file, root.Data(), notice);
        writer.Enqueue("entry\r\n");
        writer.Flush();

        // The file elsewhere must keep its content and its mode, and no further file may appear
        // beside it. Checking the content alone would miss a changed mode or a new file.
        EXPECT_EQ(ReadFile(root.Elsewhere() / file), "precious");
        EXPECT_EQ(test_support::FileMode(root.Elsewhere() / file), 0600u);
        EXPECT_EQ(test_support::FileNamesIn(root.Elsewhere() / file.parent_path()),
                  std::vector<std::string>{file.filename().string()});
        // The link must still be there: the writer gives up and reports the failure, and does not
        // clear the way by replacing the link.
        EXPECT_TRUE(std::filesystem::is_symlink(root.Data() / planted));
        EXPECT_THAT(errors.str(), ::testing::StartsWith("vorlix-lumo: cannot write the log file " +
                                                        (root.Data() / file).string() + " ("));
    }
}

// The counterpart to the test above: the folder is just as open, but the link was made by the user
// running the test, so it is followed. The log then lies below the link's target, still with mode
// 0600.
TEST_F(LoggerTest, TheUsersOwnLinkInAnOpenDataFolderIsFollowed) {
    test_support::OpenDataRoot root;
    const std::filesystem::path mine = root.Elsewhere() / "mine";
    std::filesystem::create_directory(mine);
    std::filesystem::create_symlink(mine, root.Data() / "VORLIXAPP");

    host::Logger<MainWindow> logger(root.Data(), Clock());
    logger.LogInformation("through my link", false, false);
    logger.Flush();

    const auto file = mine / "LUMO/logs/log-app-2025-03-07-14-05-09.txt";
    EXPECT_EQ(ReadFile(file), "through my link\r\n");
    EXPECT_EQ(test_support::FileMode(file), 0600u);
}

}  // namespace
