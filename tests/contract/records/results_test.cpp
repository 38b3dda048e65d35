/*
 * Checks the result records, which join a success flag and a message with a value. The first test
 * compares their whole JSON text, the second their equality, where flags and messages count by
 * content and a shared route by its pointer.
 */
#include "contract/records/results.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(ResultsTest, FailedResultsWriteEveryMemberWithNullValues) {
    // A failed result keeps its value: the first row writes true beside a false IsSuccess. A null
    // route is written as null and not left out.
    const std::pair<std::string, std::string> cases[] = {
        {ToJson(BoolResultDTO{false, true, "Wrong values"}),
         R"({"IsSuccess":false,"Value":true,"Message":"Wrong values"})"},
        {ToJson(IntResultDTO{true, 7, "Ok"}), R"({"IsSuccess":true,"Value":7,"Message":"Ok"})"},
        {ToJson(StringResultDTO{false, "", "Wrong values"}),
         R"({"IsSuccess":false,"Value":"","Message":"Wrong values"})"},
        {ToJson(RouteResultDTO{false, nullptr, "Route does not exist"}),
         R"({"IsSuccess":false,"Value":null,"Message":"Route does not exist"})"},
        {ToJson(SessionResultDTO{true, std::make_shared<Session>(), "Ok"}),
         R"({"IsSuccess":true,"Value":{"RouteName":null,"RouteHash":null,"Laps":0,"Index":0},"Message":"Ok"})"},
        {ToJson(RouteActivateResultDTO{false, nullptr, 0, 0, "Checksum error"}),
         R"({"IsSuccess":false,"Value":null,"Index":0,"Laps":0,"Message":"Checksum error"})"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(ResultsTest, EqualityIsByValueForMembersAndByReferenceForRoutes) {
    EXPECT_EQ((BoolResultDTO{false, true, "Ok"}), (BoolResultDTO{false, true, "Ok"}));
    EXPECT_NE((BoolResultDTO{false, true, "Ok"}), (BoolResultDTO{false, true, std::nullopt}));
    auto route = std::make_shared<Route>();
    EXPECT_EQ((RouteResultDTO{true, route, "Ok"}), (RouteResultDTO{true, route, "Ok"}));
    // The second route is a copy with the same contents, so only the pointer can make these
    // results differ.
    EXPECT_NE((RouteResultDTO{true, route, "Ok"}),
              (RouteResultDTO{true, std::make_shared<Route>(*route), "Ok"}));
}

}  // namespace
}  // namespace contract
