/*
 * Pins the text that the writer produces for numbers, strings, byte arrays and small records.
 * Three helpers append one value to an empty string, so number and string rules are checked
 * without a record around them; the later tests go through ToJson to see member order, null and
 * error paths.
 */
#include "contract/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "contract/json/json.h"
#include "contract/records/route_model.h"

namespace contract {
namespace {

std::string Double(double value) {
    std::string out;
    // Doubles are checked on the free function, singles below through the writer: a float needs
    // fewer digits to be told apart, so 0.1f must not be widened to a double first.
    AppendShortestNumber(out, value);
    return out;
}

std::string Single(float value) {
    std::string out;
    JsonWriter(out).WriteSingle(value);
    return out;
}

std::string Text(std::string_view utf8) {
    std::string out;
    JsonWriter(out).WriteString(utf8);
    return out;
}

TEST(JsonWriterTest, DoublesAreWrittenAsDotNetWritesThem) {
    // Plain digits are used from 0.0001 up to 1e16; 0.00001 and 1e17 switch to an exponent of at
    // least two digits. 12345678901234567 has no double of its own, so the nearest one, ending in
    // 8, is written.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {37.0, "37"},
        {55.5, "55.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "10000000000000000"},
        {12345678901234567.0, "12345678901234568"},
        {1e17, "1E+17"},
        {1.5e17, "1.5E+17"},
        {1e300, "1E+300"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1E-05"},
        {-1.2345e-5, "-1.2345E-05"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {55.75222, "55.75222"},
        {37.61556, "37.61556"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(Double(value), expected) << expected;
}

TEST(JsonWriterTest, SinglesUseTheirOwnShortestDigitsAndSwitchAtNineDigits) {
    // The float nearest 123456789 is 123456792. Eight digits, 1.2345679E+08, are enough to find it
    // again, and the ninth place is filled with 0, which gives 123456790.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {12.0f, "12"},
        {1.5f, "1.5"},
        {0.1f, "0.1"},
        {1234.5677f, "1234.5677"},
        {16777216.0f, "16777216"},
        {1e8f, "100000000"},
        {123456789.0f, "123456790"},
        {1e9f, "1E+09"},
        {1e-5f, "1E-05"},
        {0.0001f, "0.0001"},
        {std::numeric_limits<float>::max(), "3.4028235E+38"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(Single(value), expected) << expected;
}

TEST(JsonWriterTest, NonFiniteNumbersAreRefusedNamingThePath) {
    // JSON has no form for these values, so writing throws, and the path names the member that
    // held the bad number.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        try {
            ToJson(Position{1, bad});
            ADD_FAILURE() << "written";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.Path(), "$.Longitude");
            EXPECT_NE(std::string(error.what()).find("Position"), std::string::npos);
        }
    }
}

TEST(JsonWriterTest, StringsAreEscapedWithTheDefaultEncoderRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text 123 /:;=?@[]{}|~", R"("plain text 123 /:;=?@[]{}|~")"},
        {"a\"b", R"("a\u0022b")"},
        {"<tag>", R"("\u003Ctag\u003E")"},
        {"&'+`", R"("\u0026\u0027\u002B\u0060")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F\u007F")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\xD1\x80", R"("\u0440")"},                // Cyrillic U+0440
        {"\xE2\x82\xAC", R"("\u20AC")"},            // euro sign
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},  // beyond the BMP: two surrogates
        {"a\xFF"
         "b",
         R"("a\uFFFDb")"},                            // invalid UTF-8
        {"\xE2\x82", R"("\uFFFD\uFFFD")"},            // truncated sequence
        {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},  // encoded surrogate is not UTF-8
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Text(input), expected) << expected;
}

TEST(JsonWriterTest, ByteArraysAreUnescapedBase64AndNullStaysNull) {
    Road road;
    road.Key = "k";
    EXPECT_EQ(ToJson(road), R"({"Key":"k","Data":""})");
    road.Data = Bytes{0xfb, 0xff, 0xbf};
    EXPECT_EQ(ToJson(road), R"({"Key":"k","Data":"+/+/"})");
    // Having no bytes and having no value stay apart: an empty array is "", a reset one is null.
    road.Data.reset();
    EXPECT_EQ(ToJson(road), R"({"Key":"k","Data":null})");
}

TEST(JsonWriterTest, PositionIsCompactInDeclarationOrder) {
    EXPECT_EQ(ToJson(Position{55.5, 37}), R"({"Latitude":55.5,"Longitude":37})");
    EXPECT_EQ(ToJson(std::shared_ptr<Position>()), "null");
}

}  // namespace
}  // namespace contract
