/*
 * Pins the exact JSON text of the editor's replies by building each record in memory and comparing
 * what ToJson writes. Clients see every member, in a fixed order, with null where there is no
 * value and [] where there is an empty list.
 */
#include "contract/editor_replies.h"

#include <gtest/gtest.h>

#include "contract/json.h"

namespace contract {
namespace {

TEST(EditorRepliesTest, MissingDataAnswersNullsNotOmissions) {
    const std::pair<std::string, std::string> cases[] = {
        {ToJson(EditorCalculatePointResponseModel{std::nullopt, MakeList<Position>()}),
         R"({"Position":null,"Positions":[]})"},
        {ToJson(EditorCalculateRouteResponseModel{}), R"({"Paths":null})"},
        {ToJson(EditorSaveRouteResponseModel{false, "Wrong values", nullptr}),
         R"({"IsSuccess":false,"Message":"Wrong values","Route":null})"},
        {ToJson(EditorGetRouteResponseModel{RouteResultDTO{false, nullptr, "Wrong values"}}),
         R"({"Route":{"IsSuccess":false,"Value":null,"Message":"Wrong values"}})"},
        {ToJson(EditorInitializeResponseModel{MakeList<std::string>({"A1", "B2"})}),
         R"({"Routes":["A1","B2"]})"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(EditorRepliesTest, SavedRouteIsWrittenWithItsLegs) {
    // Nodes is not touched below yet is written as [], and Paths and Roads take elements at once:
    // a new Route starts with empty lists, not null ones.
    auto route = std::make_shared<Route>();
    route->Name = "A1";
    auto path = std::make_shared<Path>();
    path->Key = "n2";
    path->Coordinates = MakeList<Position>({{1, 2}});
    route->Paths->push_back(path);
    auto road = std::make_shared<Road>();
    road->Key = "n2";
    // Four bytes make one full group, "AQID", and one byte left over, "BA==".
    road->Data = Bytes{1, 2, 3, 4};
    route->Roads->push_back(road);
    EXPECT_EQ(ToJson(EditorSaveRouteResponseModel{true, "Ok", route}),
              R"({"IsSuccess":true,"Message":"Ok","Route":{"Name":"A1","Nodes":[],)"
              R"("Paths":[{"Key":"n2","Coordinates":[{"Latitude":1,"Longitude":2}]}],)"
              R"("Roads":[{"Key":"n2","Data":"AQIDBA=="}]}})");
    // The reply takes the route's own list, so the same path must come out in the same form
    // without the route around it.
    EXPECT_EQ(ToJson(EditorCalculateRouteResponseModel{route->Paths}),
              R"({"Paths":[{"Key":"n2","Coordinates":[{"Latitude":1,"Longitude":2}]}]})");
}

}  // namespace
}  // namespace contract
