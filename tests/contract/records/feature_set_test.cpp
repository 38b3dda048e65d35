/*
 * Checks reading and writing of feature data: points, key points and the flat list of descriptor
 * floats. Text is read either whole, with FromJson, or streamed, with ReadJson handing spans of
 * elements to sinks. The sinks gather the streamed elements into the same kind of record, so both
 * ways can be compared as text. Failures are compared too, by path or by full message, so every
 * way of reading a list must stop at the same element.
 */
#include "contract/records/feature_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contract/json/json.h"
#include "contract/text/base64.h"

namespace contract {
namespace {

TEST(FeatureSetTest, PointWritesIsEmptyFirstAndNeverReadsIt) {
    EXPECT_EQ(ToJson(PointF{}), R"({"IsEmpty":true,"X":0,"Y":0})");
    EXPECT_EQ(ToJson(PointF{1.5f, 0}), R"({"IsEmpty":false,"X":1.5,"Y":0})");
    // The text claims an empty point with coordinates that are not zero, and the coordinates are
    // kept all the same.
    auto point = FromJson<PointF>(R"({"IsEmpty":true,"X":3.25,"Y":-4})");
    EXPECT_EQ(point->X, 3.25f);
    EXPECT_EQ(point->Y, -4.0f);
    // 1e39 is above the largest float, about 3.4e38, so it is refused instead of becoming
    // infinity.
    EXPECT_THROW(FromJson<PointF>(R"({"X":1e39})"), JsonError);
    EXPECT_THROW(FromJson<MKeyPoint>(R"({"Point":null})"), JsonError);
}

TEST(FeatureSetTest, ReadsKeyPointsAndTheFlatDescriptorArrayFromBase64Text) {
    // The text follows the member order and number forms that ToJson produces, because the last
    // check compares the rewritten record with it character for character. Adding a space or
    // writing 3.50 here would break that check without any fault in the reader.
    std::string json =
        R"({"Keypoints":[{"Point":{"IsEmpty":false,"X":1500.25,"Y":20},"Size":3.5,"Angle":90,)"
        R"("Response":0.0125,"Octave":2,"ClassId":-1}],"Descriptors":[)";
    for (int i = 0; i < 128; ++i) {
        if (i > 0) json += ',';
        json += std::to_string(i % 7);
    }
    json += "]}";
    auto features = FromJson<FeatureRendered>(DecodeBase64ToString(EncodeBase64(json)));
    ASSERT_NE(features, nullptr);
    ASSERT_EQ(features->Keypoints->size(), 1u);
    const MKeyPoint& point = (*features->Keypoints)[0];
    EXPECT_EQ(point.Point.X, 1500.25f);
    EXPECT_EQ(point.Size, 3.5f);
    EXPECT_EQ(point.Response, 0.0125f);
    EXPECT_EQ(point.Octave, 2);
    EXPECT_EQ(point.ClassId, -1);
    ASSERT_EQ(features->Descriptors->size(), FeatureRendered::kDescriptorLength);
    // 127 is 18 * 7 + 1, so the last value is 1; a list that lost or shifted an element would show
    // another value here.
    EXPECT_EQ((*features->Descriptors)[127], 127 % 7);
    EXPECT_EQ(ToJson(*features), json);
}

// Long runs of whole numbers are read sixteen bytes at a time; anything unusual inside such a run
// must still be read, or refused, exactly as on its own.
TEST(FeatureSetTest, DescriptorRunsKeepEveryRuleOfNumbers) {
    // The rows mix one to eight digits, blanks and a line break beside commas, signs, a fraction
    // and an exponent. After its opening bracket the last row has exactly sixteen characters up to
    // the closing one: eight digits, seven commas and the bracket.
    const std::pair<const char*, std::vector<float>> accepted[] = {
        {"[0,1,22,333,4444,55555,666666,7777777,0,9]",
         {0, 1, 22, 333, 4444, 55555, 666666, 7777777, 0, 9}},
        {"[12345678,1,2,3,4,5,6,7,8]", {12345678, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"[1,2,3, 4,5,6,7,8,9\n,10]", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"[1,2,-3,0.5,1e2,-0,7,8,9,10,11]", {1, 2, -3, 0.5f, 100, -0.f, 7, 8, 9, 10, 11}},
        {"[1,2,3,4,5,6,7,8]", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& [array, values] : accepted) {
        std::string text = std::string(R"({"Descriptors":)") + array + "}";
        auto features = FromJson<FeatureRendered>(text);
        ASSERT_NE(features->Descriptors, nullptr) << text;
        EXPECT_EQ(*features->Descriptors, values) << text;
        // -0 and 0 compare equal as floats, so the comparison above cannot notice a lost sign;
        // signbit does.
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(std::signbit((*features->Descriptors)[k]), std::signbit(values[k])) << text;
        }
    }
    // The expected path names the element being read when the fault is met. 05 fails at its own
    // index 3, and a trailing comma after nine numbers fails at index 9, where a tenth is due. In
    // 4x the 4 is a complete number at index 3, so the fault is counted at index 4.
    const std::pair<const char*, const char*> refused[] = {
        {"[1,2,3,05,6,7,8,9,10]", "$.Descriptors[3]"},
        {"[1,2,3,,5,6,7,8,9,10]", "$.Descriptors[3]"},
        {"[1,2,3,4,5,6,7,8,9,]", "$.Descriptors[9]"},
        {"[1,2,3,4,5,6,7,8,9,10", "$.Descriptors[10]"},
        {"[1,2,3,4x,5,6,7,8,9]", "$.Descriptors[4]"},
        {"[1,2,3,00,5,6,7,8,9]", "$.Descriptors[3]"},
    };
    for (const auto& [array, path] : refused) {
        std::string text = std::string(R"({"Descriptors":)") + array + "}";
        try {
            FromJson<FeatureRendered>(text);
            ADD_FAILURE() << text;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.Path(), path) << text;
        }
    }
}

// Random runs put numbers of every length across the edges of those sixteen bytes: each number
// reads as std::from_chars reads it alone, and one fault anywhere is named at its own index.
TEST(FeatureSetTest, LongDescriptorRunsReadEveryNumberAsOnItsOwn) {
    // The fixed seed lets a failing run be repeated with the same numbers.
    std::mt19937 rng(11);
    const char* unusual[] = {"-3", "0.5", "1e2", " 7", "8 ", "-0", "123456789", "9876543210123"};
    const char* faults[] = {"05", "", "1x", "00", "1.", "--1", "012345678"};
    auto text = [](const std::vector<std::string>& tokens) {
        std::string array = R"({"Descriptors":[)";
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            if (k) array += ',';
            array += tokens[k];
        }
        return array + "]}";
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> tokens;
        for (int k = 0; k < 300; ++k) {
            if (rng() % 50 == 0) {
                tokens.emplace_back(unusual[rng() % std::size(unusual)]);
                continue;
            }
            // About a quarter of the draws allow up to nine digits and the rest up to three. The
            // first digit is 1 to 9, so no token starts with a stray zero, and about a third of
            // the tokens are then replaced by a plain 0.
            const auto digits = 1 + rng() % (rng() % 4 == 0 ? 9 : 3);
            std::string token(1, static_cast<char>('1' + rng() % 9));
            for (std::size_t d = 1; d < digits; ++d) token += static_cast<char>('0' + rng() % 10);
            tokens.push_back(rng() % 3 == 0 ? "0" : token);
        }
        auto features = FromJson<FeatureRendered>(text(tokens));
        ASSERT_EQ(features->Descriptors->size(), tokens.size());
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            // std::from_chars does not skip leading blanks, so " 7" and "8 " are trimmed before
            // they are converted on their own.
            const std::size_t begin = tokens[k].find_first_not_of(' ');
            const std::size_t end = tokens[k].find_last_not_of(' ') + 1;
            float expected = 0;
            std::from_chars(tokens[k].data() + begin, tokens[k].data() + end, expected);
            // Comparing bits keeps the sign of -0, which a float comparison would overlook.
            ASSERT_EQ(std::bit_cast<std::uint32_t>((*features->Descriptors)[k]),
                      std::bit_cast<std::uint32_t>(expected))
                << tokens[k];
        }
        // The tokens were all read without error just above, so the one replaced here is the only
        // fault in the second text.
        const std::size_t faulty = rng() % tokens.size();
        tokens[faulty] = faults[rng() % std::size(faults)];
        try {
            FromJson<FeatureRendered>(text(tokens));
            ADD_FAILURE() << tokens[faulty];
        } catch (const JsonError& error) {
            // A number followed by anything but ',' or ']' is read before the refusal.
            const std::size_t index = faulty + (tokens[faulty] == "1x" ? 1 : 0);
            EXPECT_EQ(error.Path(), "$.Descriptors[" + std::to_string(index) + "]")
                << tokens[faulty];
        }
    }
}

TEST(FeatureSetTest, AbsentMembersStayNullAndNullYieldsNoSet) {
    auto features = FromJson<FeatureRendered>("{}");
    EXPECT_EQ(features->Keypoints, nullptr);
    EXPECT_EQ(features->Descriptors, nullptr);
    EXPECT_EQ(FromJson<FeatureRendered>("null"), nullptr);
    // Null may stand for the whole document, but not for an element of either list.
    EXPECT_THROW(FromJson<FeatureRendered>(R"({"Descriptors":[1,null]})"), JsonError);
    EXPECT_THROW(FromJson<FeatureRendered>(R"({"Keypoints":[null]})"), JsonError);
}

// Gathers a streamed list back into a List, so that the streamed read can be set beside the
// whole one.
template <class T>
class GatheringSink final : public ElementSink<T> {
public:
    // The sink writes through a reference to the caller's list pointer, so that pointer must
    // outlive the sink.
    explicit GatheringSink(List<T>& list) : list_(list) {}
    void Null() override { list_ = nullptr; }
    // A fresh list at each Start makes a repeated member replace the earlier one: [1,2] followed
    // by [3] leaves [3]. Append follows the pointer set here, so Start has to come before it.
    void Start() override { list_ = MakeList<T>(); }
    void Append(std::span<const T> elements) override {
        list_->insert(list_->end(), elements.begin(), elements.end());
    }
    void End() override {}

private:
    List<T>& list_;
};

// Folds success and failure into one string, the rewritten JSON or the error text, so that two
// ways of reading can be compared with a single equality.
std::string WholeOutcome(const std::string& text) {
    try {
        return ToJson(FromJson<FeatureRendered>(text));
    } catch (const JsonError& error) {
        return error.what();
    }
}

// Gives the same kind of string as WholeOutcome, but through the streamed read. The record is
// declared before the sinks because they keep references to its lists. After an error the partly
// filled record is dropped and only the message counts.
std::string StreamedOutcome(const std::string& text, std::size_t window) {
    FeatureRendered gathered;
    GatheringSink<MKeyPoint> keypoints(gathered.Keypoints);
    GatheringSink<float> descriptors(gathered.Descriptors);
    StreamedFeatureRendered set{{&keypoints}, {&descriptors}};
    StringTextSource source(text, 7);
    try {
        // A false return stands for a null document, which the whole read writes as null.
        if (!ReadJson(source, set, window)) return "null";
        return ToJson(gathered);
    } catch (const JsonError& error) {
        return error.what();
    }
}

TEST(FeatureSetTest, StreamedListsHandOverWhatTheWholeReadGathers) {
    std::string keypoint =
        R"({"Point":{"X":1.5,"Y":2},"Size":3,"Angle":4,"Response":0.5,"Octave":6,"ClassId":-1})";
    std::string manyKeypoints = "[" + keypoint;
    std::string manyValues = "[0";
    // Both lists start with one element, so the loop brings them to 5000; i % 1000 varies the
    // values from one to three digits.
    for (int i = 1; i < 5000; ++i) {
        manyKeypoints += "," + keypoint;
        manyValues += "," + std::to_string(i % 1000);
    }
    manyKeypoints += "]";
    manyValues += "]";
    // The rows cover absent, null, empty and long lists, both member orders, an unknown member
    // between them and repeated members. The later rows fail at different depths: inside the third
    // key point, at a trailing comma, far into a long list, at a null element and after the end of
    // the document.
    const std::string texts[] = {
        "null",
        "{}",
        R"({"Keypoints":null,"Descriptors":null})",
        R"({"Keypoints":[],"Descriptors":[]})",
        R"({"Keypoints":)" + manyKeypoints + R"(,"Descriptors":)" + manyValues + "}",
        R"({"Descriptors":)" + manyValues + R"(,"Other":[1,{"a":"b"}],"Keypoints":)" +
            manyKeypoints + "}",
        R"({"Descriptors":[1,2],"Descriptors":[3],"Keypoints":[],"Keypoints":null})",
        R"({"Keypoints":[)" + keypoint + "," + keypoint + R"(,{"Point":null}]})",
        R"({"Keypoints":[)" + keypoint + R"(,]})",
        R"({"Descriptors":)" + manyValues.substr(0, 9000) + R"(,x]})",
        R"({"Descriptors":[1,2,null]})",
        R"({"Descriptors":)" + manyValues + "} x",
    };
    for (const std::string& text : texts) {
        const std::string whole = WholeOutcome(text);
        // The window may change how the text is taken in but not the outcome, and that includes a
        // window of 0.
        for (std::size_t window : {std::size_t{0}, std::size_t{100}, JsonReader::kDefaultWindow}) {
            EXPECT_EQ(StreamedOutcome(text, window), whole)
                << text.substr(0, 200) << " window " << window;
        }
    }
}

}  // namespace
}  // namespace contract
