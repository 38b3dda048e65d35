/*
 * Checks the parser of the Windows process list on fixed texts: a complete text gives each process
 * with its parent, creation time, windows and path, and a text that is cut short or malformed
 * gives no list at all. The line "end" is what tells a full answer from a partial one.
 */
#include "platform/linux/wine_process_list.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_detail::ParseWindowsProcessList;
using platform::linux_detail::WineWindow;

TEST(WindowsProcessList, ReadsEachProcessUpToTheClosingLine) {
    // The second line ends in a carriage return and a line feed, and the return must not stay in
    // the path.
    auto list = ParseWindowsProcessList(
        "process\t32\t0\t134419868271879440\t-\tZ:\\tmp\\MTA Tarrow\\Multi Theft Auto.exe\n"
        "process\t252\t32\t134419868273384300\t10485761:65608,10485762:4294901762\t"
        "C:\\odd\tname.exe\r\n"
        "end\n");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Id, 32u);
    EXPECT_EQ((*list)[0].ParentId, 0u);
    EXPECT_EQ((*list)[0].CreationTime, 134419868271879440u);
    EXPECT_TRUE((*list)[0].Windows.empty());
    EXPECT_EQ((*list)[0].ImagePath, "Z:\\tmp\\MTA Tarrow\\Multi Theft Auto.exe");
    EXPECT_EQ((*list)[1].ParentId, 32u);
    EXPECT_EQ((*list)[1].Windows,
              (std::vector<WineWindow>{{10485761, 65608}, {10485762, 4294901762}}));
    // The path is the last field, and the tab inside it is expected to be kept as part of the
    // name.
    EXPECT_EQ((*list)[1].ImagePath, "C:\\odd\tname.exe");
    EXPECT_TRUE(ParseWindowsProcessList("end\n").value().empty());
}

TEST(WindowsProcessList, AnOutputCutShortOrMalformedIsNoList) {
    const char* outputs[] = {
        "",
        "process\t32\t0\t1\t-\ta.exe\n",                   // no closing line
        "process\t32\t0\t1\t-\ta.exe\nend",                // closing line cut short
        "process\t32\t0\t1\t-\ta.exe\nend\nprocess\t1\n",  // more after it
        "process\t32\t0\t1\ta.exe\nend\n",                 // a field missing
        "process\tx\t0\t1\t-\ta.exe\nend\n",               // not a number
        "process\t32\t0\t1\t5:1,,6:2\ta.exe\nend\n",       // an empty window
        "process\t32\t0\t1\t5\ta.exe\nend\n",              // a window without its handle
        "process\t32\t0\t1\t5:\ta.exe\nend\n",             // an empty handle
        "process\t32\t0\t1\t5:4294967296\ta.exe\nend\n",   // a handle wider than 32 bits
        "thread\t32\t0\t1\t-\ta.exe\nend\n",
    };
    // One bad line spoils the whole text: the parser gives no partial list, even when a closing
    // line follows.
    for (const char* output : outputs) {
        EXPECT_FALSE(ParseWindowsProcessList(output).has_value()) << output;
    }
}

}  // namespace
