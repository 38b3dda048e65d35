/*
 * Pins the exact JSON text of the editor replies; whole strings are compared, so member order and
 * explicit nulls both count. Replies whose lists hold null entries are also read and written
 * again, which shows that a null keeps its place in the list.
 */
#include "contract/records/editor_replies.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(EditorRepliesTest, MissingDataAnswersNullsNotOmissions) {
    // An empty list and a null list are told apart: MakeList without elements writes [], while a
    // default-built calculate-route reply writes null.
    const std::pair<std::string, std::string> cases[] = {
        {ToJson(
             EditorCalculatePointResponseModel{std::nullopt, MakeList<std::optional<Position>>()}),
         R"({"Position":null,"Positions":[]})"},
        {ToJson(EditorCalculateRouteResponseModel{}), R"({"Paths":null})"},
        {ToJson(EditorSaveRouteResponseModel{false, "Wrong values", nullptr}),
         R"({"IsSuccess":false,"Message":"Wrong values","Route":null})"},
        {ToJson(EditorGetRouteResponseModel{RouteResultDTO{false, nullptr, "Wrong values"}}),
         R"({"Route":{"IsSuccess":false,"Value":null,"Message":"Wrong values"}})"},
        {ToJson(EditorInitializeResponseModel{MakeList<std::optional<std::string>>({"A1", "B2"})}),
         R"({"Routes":["A1","B2"]})"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(EditorRepliesTest, NullRouteNamesAndPositionsAreReadAndWrittenBackAsNull) {
    const std::string routes = R"({"Routes":["a",null]})";
    const auto read = FromJson<EditorInitializeResponseModel>(routes);
    // Looking at the list before writing it back shows that the null entry is held as nullopt and
    // not as an empty string.
    EXPECT_EQ(*read->Routes, (std::vector<std::optional<std::string>>{"a", std::nullopt}));
    EXPECT_EQ(ToJson(*read), routes);
    const std::string point =
        R"({"Position":null,"Positions":[null,{"Latitude":1,"Longitude":2}]})";
    EXPECT_EQ(ToJson(FromJson<EditorCalculatePointResponseModel>(point)), point);
}

TEST(EditorRepliesTest, SavedRouteIsWrittenWithItsLegs) {
    auto route = std::make_shared<Route>();
    route->Name = "A1";
    auto path = std::make_shared<Path>();
    path->Key = "n2";
    path->Coordinates = MakeList<std::optional<Position>>({Position{1, 2}});
    // Paths is followed without being set first, so a new Route must already own its lists; Nodes,
    // left untouched, comes out as [].
    route->Paths->push_back(path);
    auto road = std::make_shared<Road>();
    road->Key = "n2";
    // Bytes are written as base64: 1, 2, 3 give AQID, and the left-over 4 gives BA with two
    // padding signs.
    road->Data = Bytes{1, 2, 3, 4};
    route->Roads->push_back(road);
    EXPECT_EQ(ToJson(EditorSaveRouteResponseModel{true, "Ok", route}),
              R"({"IsSuccess":true,"Message":"Ok","Route":{"Name":"A1","Nodes":[],)"
              R"("Paths":[{"Key":"n2","Coordinates":[{"Latitude":1,"Longitude":2}]}],)"
              R"("Roads":[{"Key":"n2","Data":"AQIDBA=="}]}})");
    EXPECT_EQ(ToJson(EditorCalculateRouteResponseModel{route->Paths}),
              R"({"Paths":[{"Key":"n2","Coordinates":[{"Latitude":1,"Longitude":2}]}]})");
}

}  // namespace
}  // namespace contract
