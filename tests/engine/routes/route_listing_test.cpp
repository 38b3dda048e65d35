/*
 * Checks how a folder of route files becomes a sorted list of route names. ListRoutes is given the
 * result of RoutesFolder, and listing has side effects: it creates a missing folder and rewrites
 * files without an extension as route files. The order comes from SortRouteNames, which compares
 * the number that RouteOrderNumber reads from the start of a name and then the name itself.
 * FileExtension is tested on its own at the end.
 */
#include "engine/routes/route_listing.h"

#include <gtest/gtest.h>

#include "contract/text/base64.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFileText;
using test_support::WriteFileText;

TEST(RouteListing, OrderByLeadingNumberThenByNameIgnoringCase) {
    struct Case {
        std::vector<std::string> names, sorted;
    };
    // Each case is copied because the sort works in place and the elements of a braced list are
    // const. In the first case "2" and "2b" share number 2, "10" follows, and "a1" and "B2" have
    // no leading number and go last.
    for (Case c : {
             Case{{"10", "2", "2b", "a1", "B2"}, {"2", "2b", "10", "a1", "B2"}},
             Case{{"7", "007"}, {"007", "7"}},
             Case{{"b", "10", "A"}, {"10", "A", "b"}},
             Case{{"\u0431"
                   "1",
                   "\u0411"
                   "0"},
                  {"\u0411"
                   "0",
                   "\u0431"
                   "1"}},  // б1, Б0
             Case{{"\u0663"
                   "x",
                   "10", "2"},
                  {"2",
                   "\u0663"
                   "x",
                   "10"}},  // Arabic-Indic 3
             Case{{"a1", "99999999999", "2147483647"}, {"2147483647", "99999999999", "a1"}},
             Case{{"ab", "AB", "aB"}, {"ab", "AB", "aB"}},  // equal keys keep the folder's order
             Case{{"AB", "ab"}, {"AB", "ab"}},
         }) {
        SortRouteNames(c.names);
        EXPECT_EQ(c.names, c.sorted);
    }
}

// A name without leading digits gets the largest 32-bit value, and a number too big for 32 bits is
// held at that same value. That is why "2147483647", "99999999999" and "a1" tie above and are
// ordered by name.
TEST(RouteListing, OrderNumbers) {
    struct Case {
        std::string_view name;
        std::int32_t number;
    };
    for (const Case& c : {Case{"12ab", 12}, Case{"007", 7}, Case{"x1", 2147483647},
                          Case{"", 2147483647}, Case{"2147483647", 2147483647},
                          Case{"2147483648", 2147483647}, Case{"\u0967\u0968", 12}}) {
        EXPECT_EQ(RouteOrderNumber(c.name), c.number) << c.name;
    }
}

TEST(RouteListing, AMissingFolderIsCreatedOpenToThisUserOnlyAndListsNothing) {
    test_support::TempDirectory root;
    // Neither "data" nor "routes" exists yet, so the listing has to create two levels, and both
    // are checked for owner-only permissions.
    const fs::path folder = root / "data" / "routes";
    EXPECT_TRUE(ListRoutes(RoutesFolder(root.Path(), folder)).empty());
    for (const fs::path& made : {root / "data", folder}) {
        ASSERT_TRUE(fs::is_directory(made)) << made;
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    }
}

// The extension must match exactly, including its case, and must come last in the name.
TEST(RouteListing, ListsRouteFilesOnly) {
    test_support::TempDirectory folder;
    for (const char* file : {"10.vorlumroute", "2.vorlumroute", "x.txt", "y.VORLUMROUTE",
                             "z.vorlumroute.tmp", ".vorlumroute.bak"}) {
        // The text decodes to an empty JSON object, which has no Name. The files are listed all
        // the same, so the listing goes by file name and not by content.
        WriteFileText(folder / file, "e30=");
    }
    fs::create_directory(folder / "folder.vorlumroute");
    // The user's own links count as what they lead to.
    fs::create_symlink(folder / "10.vorlumroute", folder / "7.vorlumroute");
    // A relative link target is resolved from the link's own folder. This one leads to a
    // directory, so "8" stays out of the list, while "7" leads to a file and is listed.
    fs::create_symlink("folder.vorlumroute", folder / "8.vorlumroute");
    EXPECT_EQ(ListRoutes(RoutesFolder(folder.Path(), folder.Path())),
              (std::vector<std::string>{"2", "7", "10"}));
    EXPECT_TRUE(fs::exists(folder / "x.txt"));
    EXPECT_TRUE(fs::exists(folder / "y.VORLUMROUTE"));
}

TEST(RouteListing, LegacyFilesAreRewrittenUnlessTheirRouteFileExists) {
    test_support::TempDirectory folder;
    const std::string json = "{\"Name\":\"3\",\"Nodes\":[]}";
    // The byte order mark is dropped in the rewrite: the expected route file is the encoding of
    // the JSON alone.
    WriteFileText(folder / "3", "\xEF\xBB\xBF" + json);
    // This is not JSON, yet it is encoded and listed, so the rewrite does not parse what it
    // converts.
    WriteFileText(folder / "4", "anything at all");
    WriteFileText(folder / "5", "legacy");
    // With both forms present the route file wins, neither file changes, and "5" appears once in
    // the list.
    WriteFileText(folder / "5.vorlumroute", "current");

    EXPECT_EQ(ListRoutes(RoutesFolder(folder.Path(), folder.Path())),
              (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_FALSE(fs::exists(folder / "3"));
    EXPECT_EQ(ReadFileText(folder / "3.vorlumroute"), contract::EncodeBase64(json));
    EXPECT_EQ(ReadFileText(folder / "4.vorlumroute"), contract::EncodeBase64("anything at all"));
    EXPECT_EQ(ReadFileText(folder / "5"), "legacy");  // left alone
    EXPECT_EQ(ReadFileText(folder / "5.vorlumroute"), "current");
}

// The extension runs from the last dot. Unlike std::filesystem, a trailing dot gives an empty
// extension and a name that starts with its only dot is all extension.
TEST(RouteListing, FileExtensions) {
    struct Case {
        std::string_view file, extension;
    };
    for (const Case& c : {Case{"3", ""}, Case{"a.vorlumroute", ".vorlumroute"}, Case{"a.b.c", ".c"},
                          Case{"a.", ""}, Case{".hidden", ".hidden"}}) {
        EXPECT_EQ(FileExtension(c.file), c.extension) << c.file;
    }
}

}  // namespace
}  // namespace engine
