/*
 * Checks the records read from request payloads: defaults for absent members, 64-bit numbers,
 * nested records and equality. The request records accept text that lacks members, but a record
 * nested in them keeps its own rules and can make the whole read fail. Equality goes member by
 * member, with positions compared by value and sessions by pointer.
 */
#include "contract/records/requests.h"

#include <gtest/gtest.h>

#include <cmath>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(RequestsTest, EmptyObjectGivesEveryMemberItsDefault) {
    EXPECT_FALSE(FromJson<ReceiverBoolData>("{}")->Value);
    EXPECT_EQ(FromJson<ReceiverIntData>("{}")->Value, 0);
    EXPECT_FALSE(FromJson<ReceiverStringData>("{}")->Value.has_value());
    EXPECT_EQ(FromJson<ReceiverRouteData>("{}")->Value, nullptr);
    EXPECT_EQ(FromJson<ReceiverSessionData>("{}")->Value, nullptr);
    auto position = FromJson<ReceiverCalculatePositionData>("{}");
    // The members are optional positions, so this asks whether any is present, not whether its
    // coordinates are zero.
    EXPECT_FALSE(position->Value || position->Previous || position->Next);
    auto params = FromJson<ReceiverNintModelStringData>("{}");
    EXPECT_FALSE(params->Identifier.has_value());
    EXPECT_EQ(params->Value, 0);
}

TEST(RequestsTest, AbsentMembersTakeDefaults) {
    auto params = FromJson<ReceiverRouteParams>(R"({"Key":"A1"})");
    EXPECT_EQ(params->Key, "A1");
    EXPECT_EQ(params->Index, 0);
    EXPECT_EQ(params->Laps, 0);

    auto point =
        FromJson<ReceiverCalculatePositionData>(R"({"Value":{"Latitude":55.5,"Longitude":37.25}})");
    EXPECT_EQ(point->Value, (Position{55.5, 37.25}));
    EXPECT_FALSE(point->Previous.has_value());
    EXPECT_FALSE(point->Next.has_value());
}

TEST(RequestsTest, HandleKeepsItsFull64Bits) {
    // 1099511627776 is 2^40, whose low 32 bits are all zero; narrowing to 32 bits on the way in or
    // out would turn it into 0.
    auto line = FromJson<ReceiverNintModelStringData>(
        R"({"Identifier":"startlistener","Value":1099511627776})");
    EXPECT_EQ(line->Value, 1099511627776LL);
    EXPECT_EQ(ToJson(*line), R"({"Identifier":"startlistener","Value":1099511627776})");
}

TEST(RequestsTest, NestedRecordsReadThroughTheirOwnDescriptors) {
    auto session = FromJson<ReceiverSessionData>(
        R"({"Value":{"RouteName":"A","RouteHash":"h","Laps":3,"Index":1}})");
    ASSERT_NE(session->Value, nullptr);
    EXPECT_EQ(session->Value->Laps, 3);
    auto route = FromJson<ReceiverRouteData>(R"({"Value":{"Name":"A1"}})");
    ASSERT_NE(route->Value, nullptr);
    EXPECT_EQ(route->Value->Name, "A1");
    // Value itself may be absent, as in the first test, but an object given for it must be a
    // complete route, and an empty one is not.
    EXPECT_THROW(FromJson<ReceiverRouteData>(R"({"Value":{}})"), JsonError);
}

TEST(RequestsTest, ValueEqualityComparesMembersAndNaNEqualsNaN) {
    const double nan = std::nan("");
    // Plain floating-point comparison says that NaN differs from itself. Position must treat two
    // NaN coordinates as equal, or a record holding one would never equal its own copy.
    EXPECT_EQ((Position{nan, 37}), (Position{nan, 37}));
    EXPECT_NE((Position{nan, 37}), (Position{nan, 38}));
    EXPECT_NE((Position{0.1, 1}), (Position{0.2, 1}));

    ReceiverCalculatePositionData a{Position{1, 2}, std::nullopt, Position{nan, 4}};
    ReceiverCalculatePositionData b{Position{1, 2}, std::nullopt, Position{nan, 4}};
    EXPECT_EQ(a, b);  // nested value records by value
    // A position at 0, 0 is present and therefore differs from an absent one.
    b.Previous = Position{0, 0};
    EXPECT_NE(a, b);

    // Records of other kinds are compared by reference.
    auto session = std::make_shared<Session>();
    EXPECT_EQ(ReceiverSessionData{session}, ReceiverSessionData{session});
    // Both sessions hold the same default members, yet the requests differ because they point at
    // two objects.
    EXPECT_NE(ReceiverSessionData{session}, ReceiverSessionData{std::make_shared<Session>()});
    EXPECT_EQ((ReceiverStringData{"a"}), (ReceiverStringData{"a"}));
    EXPECT_NE((ReceiverStringData{"a"}), (ReceiverStringData{std::nullopt}));
}

}  // namespace
}  // namespace contract
