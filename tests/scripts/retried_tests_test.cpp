// scripts/retried-tests: how many tests of a ctest run passed only on their retry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scripts/script_run.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace test_support {
namespace {

// Separator line of the log: it closes the log's head, and each record has it before the test's
// output, after its time and after its end line.
constexpr const char* kRule = "----------------------------------------------------------\n";

// One run of a test as ctest writes it to its log.
std::string Record(int number, const std::string& name, const std::string& output, bool passed) {
    // The total stays 3 even in the cases that log two tests. A retry repeats the number of the
    // first run, so "1/3 " can stand in front of two records of one log.
    const std::string index = std::to_string(number) + "/3 ";
    const std::string quoted = "\"" + name + "\"";
    return index + "Testing: " + name + "\n" + index + "Test: " + name + "\n" +
           "Command: \"/bin/true\"\n" + "Directory: /b\n" + quoted + " start time: Jan 01\n" +
           "Output:\n" + kRule + output + "<end of output>\n" + "Test time =   0.01 sec\n" + kRule +
           (passed ? "Test Passed.\n" : "Test Failed.\n") + quoted + " end time: Jan 01\n" + kRule +
           "\n";
}

// A retry shows in the log as a second record with the same number and name, and a test counts
// when its first record failed and its later one passed. In the second case A.Flaky fails and then
// passes, A.Broken fails twice and A.Fine passes at once, so the report counts 1.
TEST(RetriedTestsTest, CountsTheTestsThatPassedOnlyOnTheirRetry) {
    struct Case {
        const char* name;
        std::string log;
        std::string report;
    };
    const std::string head = std::string("Start testing: Jan 01\n") + kRule;
    // A test may print anything, lines of the log's own form too: this one prints what would
    // read as a test that passed on its retry.
    const std::string lookalike =
        "2/3 Test: Ghost.Test\nTest Failed.\n2/3 Test: Ghost.Test\nTest Passed.\n";
    // In the last case both the alphabet and the order of the retries would put B.First ahead;
    // only the order of the first runs gives B.Second, then B.First.
    const Case cases[] = {
        {"all passed at once",
         head + Record(1, "A.One", "", true) + Record(2, "A.Two", lookalike, true),
         "Tests that passed only on their retry: 0\n"},
        {"one retried, one failed twice, one passed",
         head + Record(1, "A.Flaky", "bad\n", false) + Record(2, "A.Broken", "", false) +
             Record(3, "A.Fine", lookalike, true) + Record(1, "A.Flaky", "", true) +
             Record(2, "A.Broken", "", false),
         "Tests that passed only on their retry: 1\n    A.Flaky\n"},
        {"two retried, in the order they first ran",
         head + Record(1, "B.Second", "", false) + Record(2, "B.First", "", false) +
             Record(2, "B.First", "", true) + Record(1, "B.Second", "", true),
         "Tests that passed only on their retry: 2\n    B.Second\n    B.First\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the log of one from being read in the next.
        TempDirectory build;
        WriteFileText(build / "Testing" / "Temporary" / "LastTest.log", c.log);
        const ScriptRun run =
            RunCommand(ScriptPath("retried-tests").string() + " " + build.Path().string());
        EXPECT_EQ(run.Status, 0) << c.name;
        EXPECT_EQ(run.Output, c.report) << c.name;
    }
}

// Only a status other than 0 is required, not a particular one. Standard output must stay empty,
// so that a missing log can't pass for a count of 0.
TEST(RetriedTestsTest, AFolderWithoutATestLogIsAnError) {
    TempDirectory build;
    const ScriptRun run = RunCommand(ScriptPath("retried-tests").string() + " " +
                                     build.Path().string() + " 2>/dev/null");
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Output, "");
}

}  // namespace
}  // namespace test_support
