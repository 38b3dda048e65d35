/*
 * Writes routes to disk and reads them back, with a temporary folder for each test that touches
 * files. The tests open that folder through Walked and hand the opened folder and a bare file name
 * to WriteRouteFile or ReadRouteFile. Results are compared as file text or as JSON, because routes
 * are held by pointer and comparing pointers would say nothing about their content. The last tests
 * cover saves from two threads at once and the check on file names.
 */
#include "engine/routes/route_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "platform/files/walked_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

using test_support::ReadFileText;
using test_support::WriteFileText;

// Each call builds a fresh route, so a test can change one sample without touching another. The
// name is not ASCII and the bytes include 250, which takes both through JSON and Base64 beyond the
// plain range.
std::shared_ptr<contract::Route> SampleRoute() {
    auto route = std::make_shared<contract::Route>();
    route->Name = "Я12";
    auto node = std::make_shared<contract::Node>();
    node->Id = "n1";
    node->Index = 3;
    node->Position = contract::Position{72.13, 1.33};
    node->Stop = std::make_shared<contract::Stop>();
    node->Stop->IsEndOfRoute = true;
    route->Nodes->push_back(node);
    auto road = std::make_shared<contract::Road>();
    road->Key = "n1";
    road->Data = contract::Bytes{1, 2, 3, 250};
    route->Roads->push_back(road);
    // A null point of a path is kept as null.
    route->Paths->push_back(std::make_shared<contract::Path>(
        contract::Path{"n1", contract::MakeList<std::optional<contract::Position>>(
                                 {std::nullopt, contract::Position{1, 2}})}));
    return route;
}

// The routes folder of a test, walked to.
platform::WalkedFolder Walked(const test_support::TempDirectory& folder) {
    return platform::WalkedFolder::Open(folder.Path());
}

TEST(RouteFile, HoldsOneLineOfBase64OfTheCompactJson) {
    test_support::TempDirectory folder;
    const auto route = SampleRoute();
    EXPECT_EQ(RouteFileName("Я12"), "Я12.vorlumroute");
    const auto file = folder / "Я12.vorlumroute";

    WriteRouteFile(Walked(folder), "Я12.vorlumroute", *route);
    const std::string text = ReadFileText(file);
    // The whole text has to match, so a byte order mark or a trailing line break added by the
    // writer would fail here.
    EXPECT_EQ(text, contract::EncodeBase64(contract::ToJson(*route)));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(contract::ToJson(ReadRouteFile(Walked(folder), "Я12.vorlumroute")),
              contract::ToJson(*route));
    // The folder must hold the route file alone; a helper file left behind by the write would show
    // up in this list.
    EXPECT_EQ(test_support::FileNamesIn(folder.Path()),
              std::vector<std::string>{"Я12.vorlumroute"});
    EXPECT_EQ(test_support::FileMode(file), 0600u);  // a new route file is the user's own
}

TEST(RouteFile, ReadsAByteOrderMarkAndLineBreaksAndTheNullRoute) {
    test_support::TempDirectory folder;
    const auto route = SampleRoute();
    WriteFileText(folder / "bom.vorlumroute", "\xEF\xBB\xBF" + RouteFileText(*route) + "\r\n");
    EXPECT_EQ(contract::ToJson(ReadRouteFile(Walked(folder), "bom.vorlumroute")),
              contract::ToJson(*route));

    // The JSON literal null is a readable file that yields a null pointer instead of an exception,
    // so callers have to tell it apart from a route.
    WriteFileText(folder / "null.vorlumroute", contract::EncodeBase64("null"));
    EXPECT_EQ(ReadRouteFile(Walked(folder), "null.vorlumroute"), nullptr);
}

// Three stages can fail: opening the file, decoding the Base64, and turning valid JSON into a
// route.
TEST(RouteFile, UnreadableFilesThrow) {
    test_support::TempDirectory folder;
    EXPECT_ANY_THROW(ReadRouteFile(Walked(folder), "missing.vorlumroute"));
    WriteFileText(folder / "text.vorlumroute", "this is not Base64!");
    EXPECT_ANY_THROW(ReadRouteFile(Walked(folder), "text.vorlumroute"));
    WriteFileText(folder / "nameless.vorlumroute", contract::EncodeBase64("{\"Nodes\":[]}"));
    EXPECT_ANY_THROW(ReadRouteFile(Walked(folder), "nameless.vorlumroute"));  // Name is required
}

TEST(RouteFile, AFailedWriteLeavesTheOldFileAsItWas) {
    test_support::TempDirectory folder;
    const auto file = folder / "7.vorlumroute";
    WriteFileText(file, "old");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);  // read-only: refused
    EXPECT_THROW(WriteRouteFile(Walked(folder), "7.vorlumroute", *SampleRoute()),
                 platform::FileAccessDeniedError);
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(test_support::FileNamesIn(folder.Path()), std::vector<std::string>{"7.vorlumroute"});
    // Opening the missing folder and writing into it are one statement, so a throw from either
    // step satisfies the check.
    EXPECT_ANY_THROW(WriteRouteFile(platform::WalkedFolder::Open(folder / "missing"),
                                    "7.vorlumroute", *SampleRoute()));
}

TEST(RouteFile, TwoSavesOfOneRouteAtOnceBothSucceedAndTheFileIsAlwaysWhole) {
    test_support::TempDirectory folder;
    const auto file = folder / "7.vorlumroute";
    const platform::WalkedFolder routes = Walked(folder);
    const auto first = SampleRoute();
    auto second = SampleRoute();
    // The same road is listed twice, so the two texts differ in length and a mixture or a cut-off
    // file equals neither.
    second->Roads->push_back(second->Roads->front());  // a longer file
    const std::string texts[] = {RouteFileText(*first), RouteFileText(*second)};
    // The file has to exist before the reader starts, so that its first pass already finds one of
    // the two texts.
    WriteRouteFile(routes, "7.vorlumroute", *first);

    std::atomic<bool> saving = true;
    std::atomic<int> failedSaves = 0;
    std::atomic<int> partReads = 0;
    std::thread reader([&] {
        while (saving) {
            const std::string text = ReadFileText(file);
            if (text != texts[0] && text != texts[1]) ++partReads;
        }
    });
    std::vector<std::thread> savers;
    for (const auto& route : {first, second}) {
        // The route is captured by value because the loop variable is gone before the thread ends.
        // The rest is captured by reference, which holds because the threads are joined before
        // those locals go out of scope.
        savers.emplace_back([&, route] {
            for (int i = 0; i < 200; ++i) {
                // An exception that left the thread function would end the whole process, so
                // failures are counted here and checked after the joins.
                try {
                    WriteRouteFile(routes, "7.vorlumroute", *route);
                } catch (const std::exception&) {
                    ++failedSaves;
                }
            }
        });
    }
    for (std::thread& saver : savers) saver.join();
    // The flag drops only after both savers are joined, which keeps the reader checking through
    // all 400 saves; joining the reader first would wait forever.
    saving = false;
    reader.join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(partReads, 0);
    EXPECT_EQ(test_support::FileNamesIn(folder.Path()), std::vector<std::string>{"7.vorlumroute"});
    // The save that ends last wins.
    WriteRouteFile(routes, "7.vorlumroute", *second);
    EXPECT_EQ(ReadFileText(file), texts[1]);
}

TEST(RouteFile, PlainFileNames) {
    // Two dots pass because this check looks at the characters of one name, not at where the name
    // leads.
    for (std::string_view name : {"7", "A12", "..", "Я1", "a b"})
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    // The length 3 keeps the zero byte inside the view; without it the view would end after "a".
    // The other entries are spelled as views too, since a braced list needs one element type.
    for (std::string_view name :
         {std::string_view(""), std::string_view("a/b"), std::string_view("../x"),
          std::string_view("a\\b"), std::string_view("c:"), std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(IsPlainFileName(name)) << name;
    }
}

}  // namespace
}  // namespace engine
