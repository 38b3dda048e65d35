/*
 * Checks how JSON text becomes records and how faults surface as JsonError. FromJson reads a whole
 * text and returns a shared pointer, null for the literal null; ReadJson fills a record from a
 * source that hands the text over in pieces. The first tests pin grammar, number ranges, escapes,
 * nesting and error paths on whole texts. The later ones take FromJson's result as the reference
 * and require ReadJson to match it, down to the wording of the error, wherever pieces and window
 * cut the text.
 */
#include "contract/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "contract/json/json.h"
#include "contract/records/feature_set.h"
#include "contract/records/key_records.h"
#include "contract/records/requests.h"
#include "contract/records/route_model.h"

namespace contract {
namespace {

// Many faults sit in "Other", a member the record does not have: a value that is skipped must obey
// the same grammar as one that is kept. The last three texts are valid JSON, but a record is read
// only from an object or null.
TEST(JsonReaderTest, RefusesTextThatIsNotStrictJson) {
    const char* cases[] = {
        "",
        "   ",
        "{",
        R"({"Value":5)",
        R"({"Value":5,})",
        R"({"Value":5} x)",
        R"({"Value":5}{})",
        R"({"Value":5}//comment)",
        R"(/*comment*/{"Value":5})",
        R"({'Value':5})",
        R"({Value:5})",
        R"({"Value" 5})",
        R"({"Value":5 "Other":1})",
        R"({"Value":+5})",
        R"({"Value":05})",
        R"({"Value":-})",
        R"({"Other":1.})",
        R"({"Other":.5})",
        R"({"Other":1e})",
        R"({"Other":NaN})",
        R"({"Other":Infinity})",
        R"({"Other":tru})",
        R"({"Other":nul})",
        R"({"Other":[1,]})",
        R"({"Other":[,1]})",
        R"({"Other":{"a":1,}})",
        R"({"Other":"a\qb"})",
        R"({"Other":"\u12G4"})",
        R"({"Other":"\ud800"})",
        R"({"Other":"\udc00\ud800"})",
        "{\"Other\":\"tab\tinside\"}",
        "{\"Other\":\"\xff\"}",
        "{\"Other\":\"\xC0\xAF\"}",          // overlong
        "{\"Other\":\"\xED\xA0\x80\"}",      // encoded surrogate
        "{\"Other\":\"\xF4\x90\x80\x80\"}",  // above U+10FFFF
        "{\"Other\":\"\xE2\x82\"}",          // truncated
        "[1]",
        "5",
        "\"text\"",
    };
    for (const char* text : cases) {
        EXPECT_THROW(FromJson<ReceiverIntData>(text), JsonError) << text;
    }
}

TEST(JsonReaderTest, IntegersAreOnlyInRangeIntegerLiterals) {
    // Both ends of the 32-bit range are accepted, and one step past either is refused further
    // down. The minimum is spelled -2147483647 - 1 because 2147483648 alone does not fit an int.
    const std::pair<const char*, std::int32_t> accepted[] = {
        {R"({"Value":2147483647})", 2147483647},
        {R"({"Value":-2147483648})", -2147483647 - 1},
        {R"({"Value":-0})", 0},
        {" \r\n\t{ \"Value\" :\t5 }\n ", 5},
    };
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(FromJson<ReceiverIntData>(text)->Value, value) << text;
    }
    // The form of the literal decides, not its value: 5.0 and 5e0 are whole numbers but are
    // refused, as is a quoted 5.
    for (const char* text : {R"({"Value":"5"})", R"({"Value":5.0})", R"({"Value":5e0})",
                             R"({"Value":null})", R"({"Value":true})", R"({"Value":2147483648})",
                             R"({"Value":-2147483649})", R"({"Value":[5]})"}) {
        EXPECT_THROW(FromJson<ReceiverIntData>(text), JsonError) << text;
    }
    EXPECT_EQ(FromJson<ReceiverNintModelStringData>(R"({"Value":9223372036854775807})")->Value,
              9223372036854775807LL);
    EXPECT_THROW(FromJson<ReceiverNintModelStringData>(R"({"Value":9223372036854775808})"),
                 JsonError);
}

TEST(JsonReaderTest, FloatingPointNumbersReadInTheirTypesRange) {
    EXPECT_EQ(FromJson<Position>(R"({"Latitude":0.1,"Longitude":-2.5E+3})")->Latitude, 0.1);
    EXPECT_EQ(FromJson<Position>(R"({"Latitude":0.1,"Longitude":-2.5E+3})")->Longitude, -2500);
    EXPECT_EQ(FromJson<Position>(R"({"Latitude":1.7976931348623157E+308})")->Latitude,
              1.7976931348623157e308);
    // Too small a number is rounded to 0, while too large a one, 1e400 below, is an error. The
    // long literal that follows is the same underflow written without an exponent, so the reader
    // cannot rely on the exponent alone to notice it.
    EXPECT_EQ(FromJson<Position>(R"({"Latitude":1e-400})")->Latitude, 0.0);
    EXPECT_EQ(FromJson<Position>(R"({"Latitude":0.000000000000000000000000000000000000000000)"
                                 R"(0000000000000000000000000000000000000000000000000000000000)"
                                 R"(0000000000000000000000000000000000000000000000000000000000)"
                                 R"(0000000000000000000000000000000000000000000000000000000000)"
                                 R"(0000000000000000000000000000000000000000000000000000000000)"
                                 R"(0000000000000000000000000000000000000000000000000000000001})")
                  ->Latitude,
              0.0);
    // -0 == 0.0 would hold for either sign, so the sign bit is looked at.
    EXPECT_TRUE(std::signbit(FromJson<Position>(R"({"Latitude":-0})")->Latitude));
    EXPECT_THROW(FromJson<Position>(R"({"Latitude":1e400})"), JsonError);
    EXPECT_THROW(FromJson<Position>(R"({"Latitude":"1"})"), JsonError);
    EXPECT_THROW(FromJson<Position>(R"({"Latitude":null})"), JsonError);
}

TEST(JsonReaderTest, StringsAreUnescaped) {
    auto data =
        FromJson<ReceiverStringData>(R"({"Value":"a\"b\\c\/d\b\f\n\r\t\u0440\uD83D\uDE00\u0000"})");
    static constexpr char kExpected[] = "a\"b\\c/d\b\f\n\r\t\xD1\x80\xF0\x9F\x98\x80\0";
    // The length is passed because the value ends in a real zero byte, which a C string would
    // lose; the 1 taken off is the literal's own terminator.
    EXPECT_EQ(*data->Value, std::string(kExpected, sizeof kExpected - 1));
    EXPECT_EQ(*FromJson<ReceiverStringData>("{\"Value\":\"\xD1\x80\"}")->Value, "\xD1\x80");
}

TEST(JsonReaderTest, MembersAreMatchedCaseSensitivelyAndUnknownOnesSkipped) {
    EXPECT_FALSE(FromJson<ReceiverBoolData>(R"({"value":true})")->Value);
    EXPECT_TRUE(FromJson<ReceiverBoolData>(R"({"\u0056alue":true})")->Value);
    EXPECT_EQ(
        FromJson<ReceiverIntData>(
            R"({"A":{"b":[1,{"c":null},"x",true,-2.5e3]},"B":[],"C":{},"Value":3,"D":"\u0022"})")
            ->Value,
        3);
    // A member given twice keeps its last value.
    EXPECT_EQ(FromJson<ReceiverIntData>(R"({"Value":1,"Value":2})")->Value, 2);
}

// The arrays belong to a member the record does not have, so it is the skipping of values that
// meets the depth limit.
std::string Nested(int arrays) {
    return R"({"Other":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(JsonReaderTest, NestingIsLimitedTo64Levels) {
    EXPECT_NO_THROW(FromJson<ReceiverIntData>(Nested(63)));  // the object and 63 arrays
    EXPECT_THROW(FromJson<ReceiverIntData>(Nested(64)), JsonError);
    // Depth this great must end in JsonError at the limit, not in an exhausted call stack.
    EXPECT_THROW(FromJson<ReceiverIntData>(Nested(100000)), JsonError);
}

// A null document is no error, so callers have to test the pointer before using it. What follows
// the null is still checked, which is why "null null" throws.
TEST(JsonReaderTest, NullLiteralYieldsNoRecord) {
    EXPECT_EQ(FromJson<ReceiverIntData>("null"), nullptr);
    EXPECT_EQ(FromJson<Route>(" null\n"), nullptr);
    EXPECT_EQ(FromJson<KeyEvent>("null"), nullptr);
    EXPECT_THROW(FromJson<Route>("null null"), JsonError);
}

// The path leads from the root to the fault, and the message also names the root type and the
// member with its own type, as in KeyBind.Key.
TEST(JsonReaderTest, ErrorsNameTheTypeAndTheJsonPath) {
    try {
        FromJson<KeyEvent>(R"({"Action":"map","Bind":{"Key":"51","MouseKey":null}})");
        FAIL() << "read";
    } catch (const JsonError& error) {
        EXPECT_EQ(error.Path(), "$.Bind.Key");
        std::string message = error.what();
        EXPECT_NE(message.find("KeyEvent"), std::string::npos) << message;
        EXPECT_NE(message.find("KeyBind.Key"), std::string::npos) << message;
        EXPECT_NE(message.find("$.Bind.Key"), std::string::npos) << message;
    }
    try {
        // Elements count from 0, so the second position is [1]. The first lacks Longitude and is
        // still accepted, or the path would have ended at [0].
        FromJson<Path>(R"({"Key":"k","Coordinates":[{"Latitude":1},{"Latitude":"x"}]})");
        FAIL() << "read";
    } catch (const JsonError& error) {
        EXPECT_EQ(error.Path(), "$.Coordinates[1].Latitude");
    }
    try {
        // A missing required member has no place in the text, so the path stops at the object that
        // lacks it and only the message tells which member it is.
        FromJson<Route>(R"({"Name":"r","Nodes":[{"Id":"a","Position":{}}]})");
        FAIL() << "read";
    } catch (const JsonError& error) {
        EXPECT_EQ(error.Path(), "$.Nodes[0]");
        EXPECT_NE(std::string(error.what()).find("Index"), std::string::npos) << error.what();
    }
}

TEST(JsonReaderTest, SkipsWithTheSameStrictness) {
    // SkipValue passes leading white space and one whole value; Finish then accepts white space up
    // to the end of the text.
    JsonReader reader(R"( {"a":[1,2,{"b":"c"}]} )");
    reader.SkipValue();
    EXPECT_NO_THROW(reader.Finish());
}

// What a read comes to: the record written back, "null", or the error's message.
template <class T>
std::string Outcome(const std::function<bool(T&)>& read) {
    try {
        T value{};
        // Turning every result into one string lets a success, a null and an error be compared
        // with a single EXPECT_EQ, and makes a change in an error's text count as a difference.
        return read(value) ? ToJson(value) : "null";
    } catch (const JsonError& error) {
        return std::string("error: ") + error.what();
    }
}

template <class T>
void ExpectPiecesReadAsWhole(const std::string& text) {
    // The whole text read at once is the reference. FromJson gives a pointer where ReadJson gives
    // a bool, so the result is copied into the value and a null pointer is reported as false.
    const std::string whole = Outcome<T>([&](T& value) {
        std::shared_ptr<T> read = FromJson<T>(text);
        if (read) value = *read;
        return read != nullptr;
    });
    // Windows of the smallest size and pieces down to single bytes put every token across a
    // window's edge somewhere.
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
        for (std::size_t window : {std::size_t{0}, std::size_t{37}}) {
            // Reading uses a source up, so each pair of piece and window starts with a new one.
            StringTextSource source(text, piece);
            EXPECT_EQ(Outcome<T>([&](T& value) { return ReadJson(source, value, window); }), whole)
                << text << " in pieces of " << piece << ", window " << window;
        }
    }
}

TEST(JsonReaderTest, TextInPiecesReadsAsTheWholeText) {
    // These lengths exceed every piece and window size asked for in ExpectPiecesReadAsWhole, at
    // most 64 bytes, so a name, a number or white space can go on past several pieces. The number
    // is 1e300: within a double's range but beyond an int32's.
    const std::string longName(200, 'n');
    const std::string longNumber = "1" + std::string(300, '0');
    const std::string spaces(150, ' ');
    const std::vector<std::string> texts = {
        "",
        "   ",
        "null",
        " null\n",
        "nul",
        "null null",
        "{",
        R"({"Value":5)",
        R"({"Value":5,})",
        R"({"Value":5} x)",
        R"({"Value":5}{})",
        R"({"Value" 5})",
        R"({"Value":05})",
        R"({"Value":-})",
        R"({"Value":2147483648})",
        R"({"Value":1,"Value":2})",
        R"({"Other":[1,]})",
        R"({"Other":tru})",
        R"({"Other":"a\qb"})",
        R"({"Other":"\ud800"})",
        R"({"Value":"\u12"})",
        R"({"Value":"\ud800\u1"})",
        "{\"Other\":\"\xE2\x82\"}",
        "{\"Value\":\"a\\\"b\\u0440\\uD83D\\uDE00\xD1\x80\"}",
        R"({"A":{"b":[1,{"c":null},"x",true,-2.5e3]},"B":[],"C":{},"Value":3,"D":"\u0022"})",
        "{" + spaces + "}",
        "{\"" + longName + "\":" + longNumber + ",\"Value\":7}",
        "{\"Value\":" + spaces + "7" + spaces + "}" + spaces,
        R"({"Latitude":0.1,"Longitude":-2.5E+3})",
        R"({"Latitude":)" + longNumber + "}",
        R"({"Latitude":1e400})",
        R"({"Name":"r","Nodes":[{"Id":"a","Position":{}}]})",
        R"({"Name":"r","Paths":[{"Key":"k","Coordinates":[{"Latitude":1},{"Latitude":"x"}]}]})",
        R"({"Keypoints":[{"Point":{"IsEmpty":false,"X":1500.25,"Y":20},"Size":3.5,"Angle":90,)"
        R"("Response":0.0125,"Octave":2,"ClassId":-1}],"Descriptors":[0,1,22,333,4444,55555,)"
        R"(666666,7777777,12345678,-3,0.5,1e2,-0,7, 8 ,9,10,11,12,13,14,15,16,17,18,19,20]})",
        R"({"Descriptors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,05,21,22]})",
        R"({"Descriptors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22)",
        R"({"Descriptors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21x]})",
        R"({"Descriptors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,]})",
    };
    // Each text is read as five record types, so the same bytes are a kept value for one and a
    // skipped member for another. Most pairs end in an error or an empty record, and that too must
    // come out the same in pieces.
    for (const std::string& text : texts) {
        ExpectPiecesReadAsWhole<ReceiverIntData>(text);
        ExpectPiecesReadAsWhole<ReceiverStringData>(text);
        ExpectPiecesReadAsWhole<Position>(text);
        ExpectPiecesReadAsWhole<Route>(text);
        ExpectPiecesReadAsWhole<FeatureRendered>(text);
    }
}

TEST(JsonReaderTest, AnEscapeCutShortWhereAWindowEndsFailsAsInTheWholeText) {
    struct Case {
        std::string text;
        std::string fault;  // the whole text's error, which names the offset of the digits
    };
    const Case cases[] = {
        {R"({"Value":"\u12"})", "invalid \\u escape"},
        {R"({"Value":"\u"})", "invalid \\u escape"},
        {R"({"Value":"\ud800\u1"})", "invalid \\u escape"},
        {R"({"Value":"\ud800\u"})", "invalid \\u escape"},
        {R"({"Value":"\ud800\n"})", "unpaired surrogate escape in a string"},
        {R"({"Value":"\ud800"})", "unpaired surrogate escape in a string"},
        {R"({"Value":"\u12)", "incomplete \\u escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string whole = Outcome<ReceiverStringData>([&](ReceiverStringData& value) {
            value = *FromJson<ReceiverStringData>(c.text);
            return true;
        });
        // Makes sure the reference itself fails for the expected reason; otherwise two equal but
        // wrong outcomes would pass.
        EXPECT_NE(whole.find(c.fault), std::string::npos) << whole;
        // The first piece, and so the window, ends right after the string's closing quote.
        const std::size_t quote = c.text.find('"', std::string_view(R"({"Value":")").size());
        // In the first case the value starts at offset 10 and its closing quote is at 14, so the
        // first piece has 15 bytes and only "}" is left for the next. The last case has no closing
        // quote and goes in one piece.
        const std::size_t piece = quote == std::string::npos ? c.text.size() : quote + 1;
        StringTextSource source(c.text, piece);
        EXPECT_EQ(
            Outcome<ReceiverStringData>([&](ReceiverStringData& v) { return ReadJson(source, v); }),
            whole);
    }
}

}  // namespace
}  // namespace contract
