/*
 * Runs RegionLookup against a local HTTP server and compares the region returned, the region saved
 * and the log lines. Each case goes through Lookup, which builds new settings, a new logger and a
 * new lookup, so no case sees what an earlier one stored. The tables cover readable answers, error
 * statuses, a cut-off body and a server that has stopped; in the failing cases a stored "ru"
 * survives.
 */
#include "host/startup/region_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/engine/recording_logger.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace {

using test_support::TestReply;

struct WindowCategory {
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.MainWindow";
};
using Log = engine::testing::RecordingLogger<WindowCategory>;

class RegionLookupTest : public testing::Test {
protected:
    // Each lookup of a case runs against a fresh settings file.
    struct Run {
        std::string answer;
        std::optional<std::string> storedAfter;
        std::vector<std::string> lines;  // level letter, blank, message
    };

    // With no value given, the setting is left untouched, which is a different start from storing
    // an empty string. The folder lives until the function returns, so the settings can still be
    // read back from it, and Run carries only copies out.
    Run Lookup(const std::optional<std::string>& storedBefore) {
        test_support::TempDirectory data("lumo-region");
        auto config = std::make_shared<shared::AppConfig>(data.Path());
        if (storedBefore) config->Windows.Region.SetValue(storedBefore);
        auto log = std::make_shared<Log>();
        host::RegionLookup lookup(
            {server_.BaseUrl(), [] { return platform::MakeHttpClient(std::chrono::seconds(10)); },
             config, log});
        Run run;
        run.answer = lookup.FindRegion();
        // A second AppConfig on the same folder reads what reached the disk, not what the first
        // one holds in memory.
        run.storedAfter = shared::AppConfig(data.Path()).Windows.Region.Value();  // as saved
        for (const auto& entry : log->Entries()) {
            run.lines.push_back(std::string(1, entry.Level) + " " + entry.Message);
        }
        return run;
    }

    test_support::TestHttpServer server_;
};

TEST_F(RegionLookupTest, TheAnswerOrTheStatusDecidesTheRegion) {
    struct Case {
        std::optional<std::string> storedBefore;
        TestReply reply;
        std::string region;
        std::vector<std::string> lines;
    };
    // Only the country RU, in either case, gives "ru"; another, an empty or an absent country
    // gives an empty region, even over a stored "ru". For example, "RU" with nothing stored is
    // logged as received, then applied as "ru", while "UA" with "ru" stored ends as "". Status 408
    // gives "ru" even when an empty string was stored, unlike 503 or 599.
    const Case cases[] = {
        {std::nullopt,
         {200, R"({"country":"RU"})"},
         "ru",
         {"I Region received: RU", "I Region applied: ru"}},
        {"ru", {200, R"({"country":"ru"})"}, "", {"I Region received: ru", "I Region applied: "}},
        {"ru",
         {200, R"({"country":"UA","ip":"1.2.3.4"})"},
         "",
         {"I Region received: UA", "I Region applied: "}},
        {"ru", {200, R"({"country":""})"}, "", {"I Region received: ", "I Region applied: "}},
        {"ru", {200, R"({"country":null})"}, "", {"I Region received: ", "I Region applied: "}},
        {"ru", {200, "{}"}, "", {"I Region received: ", "I Region applied: "}},
        // The JSON null keeps a stored "ru" and clears anything else.
        {"ru", {200, "null"}, "ru", {"I Region applied: ru"}},
        {std::nullopt, {200, "null"}, "", {"I Region received: ", "I Region applied: "}},
        // A failed status keeps "ru" too; the lookup's own time-out means "ru".
        {"",
         {408, ""},
         "ru",
         {"W Region failed with code: RequestTimeout", "I Region applied: ru"}},
        {"ru", {404, ""}, "ru", {"W Region failed with code: NotFound", "I Region applied: ru"}},
        {std::nullopt,
         {503, ""},
         "",
         {"W Region failed with code: ServiceUnavailable", "I Region applied: "}},
        {"", {599, ""}, "", {"W Region failed with code: 599", "I Region applied: "}},
    };
    for (const Case& c : cases) {
        server_.Reply("/", c.reply);
        const Run run = Lookup(c.storedBefore);
        const std::string label = c.reply.Body + " / " + std::to_string(c.reply.Status);
        EXPECT_EQ(run.answer, c.region) << label;
        // An optional without a value is unequal to any string, so where the region is empty, an
        // empty string must really have been saved.
        EXPECT_EQ(run.storedAfter, c.region) << label;
        EXPECT_EQ(run.lines, c.lines) << label;
    }
    EXPECT_EQ(server_.Requests().front().Path, "/");
}

TEST_F(RegionLookupTest, AFailedLookupIsLoggedAndKeepsOnlyRu) {
    struct Case {
        std::optional<std::string> storedBefore;
        std::string region;
        std::string applied;
    };
    // The outcome depends on the stored value alone: "ru" stays, and both an empty and an unset
    // region end up empty.
    const Case cases[] = {{"ru", "ru", "I Region applied: ru"},
                          {"", "", "I Region applied: "},
                          {std::nullopt, "", "I Region applied: "}};

    server_.Reply("/", {200, R"({"country": "RU")"});  // cut short: unreadable
    for (const Case& c : cases) {
        const Run run = Lookup(c.storedBefore);
        EXPECT_EQ(run.answer, c.region);
        // Stops the test here if the count differs, since the lines are indexed next.
        ASSERT_EQ(run.lines.size(), 2u);
        // Compares just the start of the message, as the rest is the detail of the particular
        // error.
        EXPECT_EQ(run.lines[0].rfind("E Region failed: ", 0), 0u) << run.lines[0];
        EXPECT_EQ(run.lines[1], c.applied);
    }

    // From here the lookup fails without getting a response, and must end just as it did with the
    // unreadable body.
    server_.Stop();  // no one answers at all
    for (const Case& c : cases) {
        const Run run = Lookup(c.storedBefore);
        EXPECT_EQ(run.answer, c.region);
        EXPECT_EQ(run.storedAfter, c.region);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0].rfind("E Region failed: ", 0), 0u) << run.lines[0];
        EXPECT_EQ(run.lines[1], c.applied);
    }
}

}  // namespace
