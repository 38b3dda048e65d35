/*
 * Checks the records of an image's features: points, key points and the flat descriptor array,
 * read with FromJson and written with ToJson. Most of the weight is on descriptors, because runs
 * of whole numbers take a faster way through the reader. That way must give the same values, signs
 * and error paths as reading the numbers one by one.
 */
#include "contract/feature_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "contract/base64.h"
#include "contract/json.h"

namespace contract {
namespace {

// IsEmpty is worked out from the coordinates when writing: (0, 0) gives true and (1.5, 0) gives
// false. On reading it is ignored, so the true given with 3.25 and -4 changes nothing. 1e39 is
// refused because a float ends near 3.4e38.
TEST(FeatureSetTest, PointWritesIsEmptyFirstAndNeverReadsIt) {
    EXPECT_EQ(ToJson(PointF{}), R"({"IsEmpty":true,"X":0,"Y":0})");
    EXPECT_EQ(ToJson(PointF{1.5f, 0}), R"({"IsEmpty":false,"X":1.5,"Y":0})");
    auto point = FromJson<PointF>(R"({"IsEmpty":true,"X":3.25,"Y":-4})");
    EXPECT_EQ(point->X, 3.25f);
    EXPECT_EQ(point->Y, -4.0f);
    EXPECT_THROW(FromJson<PointF>(R"({"X":1e39})"), JsonError);
    EXPECT_THROW(FromJson<MKeyPoint>(R"({"Point":null})"), JsonError);
}

// The fractions used here are written back as they were read, so the last line can compare the
// whole text. The array holds exactly kDescriptorLength values, 128.
TEST(FeatureSetTest, ReadsKeyPointsAndTheFlatDescriptorArrayFromBase64Text) {
    std::string json =
        R"({"Keypoints":[{"Point":{"IsEmpty":false,"X":1500.25,"Y":20},"Size":3.5,"Angle":90,)"
        R"("Response":0.0125,"Octave":2,"ClassId":-1}],"Descriptors":[)";
    for (int i = 0; i < 128; ++i) json += (i ? "," : "") + std::to_string(i % 7);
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
    EXPECT_EQ((*features->Descriptors)[127], 127 % 7);
    EXPECT_EQ(ToJson(*features), json);
}

// Long runs of whole numbers are read eight bytes at a time; anything unusual inside such a run
// must still be read, or refused, exactly as on its own.
TEST(FeatureSetTest, DescriptorRunsKeepEveryRuleOfNumbers) {
    // The runs mix lengths so that commas fall at shifting places. 12345678 fills eight bytes with
    // digits alone, and a space, line feed, minus sign, fraction or exponent interrupts a run that
    // began with plain numbers.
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
        for (std::size_t k = 0; k < values.size(); ++k) {
            // -0 equals 0 under ==, so only the sign bit shows whether the minus of "-0" was kept.
            EXPECT_EQ(std::signbit((*features->Descriptors)[k]), std::signbit(values[k])) << text;
        }
    }
    // The path counts from 0. In "05" the element itself is at fault, so it is [3]; in "4x" the 4
    // at [3] has been read and the fault lies after it, so the path already says [4].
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

TEST(FeatureSetTest, AbsentMembersStayNullAndNullYieldsNoSet) {
    auto features = FromJson<FeatureRendered>("{}");
    EXPECT_EQ(features->Keypoints, nullptr);
    EXPECT_EQ(features->Descriptors, nullptr);
    EXPECT_EQ(FromJson<FeatureRendered>("null"), nullptr);
    EXPECT_THROW(FromJson<FeatureRendered>(R"({"Descriptors":[1,null]})"), JsonError);
}

}  // namespace
}  // namespace contract
