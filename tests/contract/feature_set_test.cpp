#include "contract/feature_set.h"

#include <gtest/gtest.h>

#include "contract/base64.h"
#include "contract/json.h"

namespace contract {
namespace {

TEST(FeatureSetTest, PointWritesIsEmptyFirstAndNeverReadsIt) {
    EXPECT_EQ(ToJson(PointF{}), R"({"IsEmpty":true,"X":0,"Y":0})");
    EXPECT_EQ(ToJson(PointF{1.5f, 0}), R"({"IsEmpty":false,"X":1.5,"Y":0})");
    auto point = FromJson<PointF>(R"({"IsEmpty":true,"X":3.25,"Y":-4})");
    EXPECT_EQ(point->X, 3.25f);
    EXPECT_EQ(point->Y, -4.0f);
    EXPECT_THROW(FromJson<PointF>(R"({"X":1e39})"), JsonError);
    EXPECT_THROW(FromJson<MKeyPoint>(R"({"Point":null})"), JsonError);
}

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

TEST(FeatureSetTest, AbsentMembersStayNullAndNullYieldsNoSet) {
    auto features = FromJson<FeatureRendered>("{}");
    EXPECT_EQ(features->Keypoints, nullptr);
    EXPECT_EQ(features->Descriptors, nullptr);
    EXPECT_EQ(FromJson<FeatureRendered>("null"), nullptr);
    EXPECT_THROW(FromJson<FeatureRendered>(R"({"Descriptors":[1,null]})"), JsonError);
}

}  // namespace
}  // namespace contract
