/*
 * Feeds fixed texts to the parser of the process lister's output and checks the list or the reason
 * for refusing it. A process line has six fields separated by tabs, and a line "end" must close
 * the text, so that an answer cut short is never taken for a full one. Names travel with percent
 * escapes, which keeps tabs and line ends in a file name from looking like separators.
 */
#include "platform/linux/wine/wine_process_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::linux_detail::ParseWindowsProcessList;
using platform::linux_detail::WineWindow;
using ::testing::HasSubstr;

TEST(WindowsProcessList, ReadsEachProcessUpToTheClosingLine) {
    // The first line has "-" for no windows; the second has two windows, escapes a tab as %09 and
    // ends in a carriage return, which must not become part of the path.
    auto list = ParseWindowsProcessList(
        "process\t32\t0\t134419868271879440\t-\tZ:\\tmp\\MTA Tarrow\\Multi Theft Auto.exe\n"
        "process\t252\t32\t134419868273384300\t10485761:65608,10485762:4294901762\t"
        "C:\\odd%09name.exe\r\n"
        "end\n");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Id, 32u);
    EXPECT_EQ((*list)[0].ParentId, 0u);
    EXPECT_EQ((*list)[0].CreationTime, 134419868271879440u);
    EXPECT_TRUE((*list)[0].Windows.empty());
    EXPECT_EQ((*list)[0].ImagePath, "Z:\\tmp\\MTA Tarrow\\Multi Theft Auto.exe");
    EXPECT_EQ((*list)[1].ParentId, 32u);
    // The second handle, 4294901762, is above the signed 32-bit range but still fits in 32
    // unsigned bits.
    EXPECT_EQ((*list)[1].Windows,
              (std::vector<WineWindow>{{10485761, 65608}, {10485762, 4294901762}}));
    EXPECT_EQ((*list)[1].ImagePath, "C:\\odd\tname.exe");
    // A closing line alone is a valid, empty list, unlike an empty text, which is no list.
    EXPECT_TRUE(ParseWindowsProcessList("end\n").value().empty());
}

// A program whose file name holds line ends, "end" between them, and the escape character: the
// lister writes it escaped, so its answer neither ends nor splits there.
TEST(WindowsProcessList, ANameWithLineEndsAndEndBetweenThemStaysInItsLine) {
    auto list = ParseWindowsProcessList(
        "process\t40\t0\t1\t-\tZ:\\tmp\\odd%0Aend%0D%0Aerror%0A100%25%7F.exe\n"
        "process\t41\t40\t2\t-\tZ:\\tmp\\after.exe\n"
        "end\n");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    // %0A, %0D, %25 and %7F become a line feed, a carriage return, a percent sign and the delete
    // character. The decoded "end" stands inside a path and closes nothing.
    EXPECT_EQ((*list)[0].ImagePath, "Z:\\tmp\\odd\nend\r\nerror\n100%\x7F.exe");
    EXPECT_EQ((*list)[1].ImagePath, "Z:\\tmp\\after.exe");
}

TEST(WindowsProcessList, AnOutputCutShortOrMalformedIsNoListAndSaysWhy) {
    struct Case {
        const char* Output;
        // Only a part of the message, so its wording around that part may change without breaking
        // the test.
        const char* Why;
    } cases[] = {
        {"", "without its closing line"},
        {"process\t32\t0\t1\t-\ta.exe\n", "without its closing line"},
        {"process\t32\t0\t1\t-\ta.exe\nend", "without its closing line"},
        {"process\t32\t0\t1\t-\ta.exe\nend\nprocess\t1\n", "goes on after its closing line"},
        {"error\n", "could not take the processes"},
        {"process\t32\t0\t1\ta.exe\nend\n", "line 1: it has 5 fields instead of 6"},
        {"process\t32\t0\t1\t-\ta\tb.exe\nend\n", "it has 7 fields"},  // a tab not escaped
        {"end\r\nx\n", "goes on after"},
        {"process\t1\t0\t1\t-\ta.exe\nprocess\tx\t0\t1\t-\ta.exe\nend\n",
         "line 2: an id or the creation time is not a number"},
        {"process\t32\t0\t1\t5:1,,6:2\ta.exe\nend\n", "windows are malformed"},  // an empty one
        {"process\t32\t0\t1\t5\ta.exe\nend\n", "windows are malformed"},         // without a handle
        {"process\t32\t0\t1\t5:\ta.exe\nend\n", "windows are malformed"},        // an empty handle
        {"process\t32\t0\t1\t5:4294967296\ta.exe\nend\n", "windows are malformed"},  // > 32 bits
        {"process\t32\t0\t1\t-\ta%0.exe\nend\n", "malformed escape"},
        {"process\t32\t0\t1\t-\ta%G0.exe\nend\n", "malformed escape"},
        {"process\t32\t0\t1\t-\ta.exe%\nend\n", "malformed escape"},
        {"process\t32\t0\t1\t-\ta.exe%2\nend\n", "malformed escape"},
        {"process\t32\t0\t1\t-\ta\rb.exe\nend\n", "malformed escape or a control character"},
        {"thread\t32\t0\t1\t-\ta.exe\nend\n", "line 1: it is not a process line"},
    };
    // The reason depends on what is found first to be wrong: "error" alone is reported as the
    // lister's failure and not as a missing closing line, and a broken line after "end" as text
    // that goes on. A handle of 4294967296 is one more than 32 bits can hold.
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseWindowsProcessList(c.Output, &why).has_value()) << c.Output;
        EXPECT_THAT(why, HasSubstr(c.Why)) << c.Output;
    }
}

}  // namespace
