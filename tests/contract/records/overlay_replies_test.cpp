/*
 * Pins the JSON of the overlay replies by comparing whole strings, which fixes member order, null
 * members and nested records together. Replies to a change carry a result record with its own
 * success flag, value and message, while the initialize and refresh replies hold their values
 * directly. Lists with null names are also read and written back.
 */
#include "contract/records/overlay_replies.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(OverlayRepliesTest, StoredStateAndResultsAreWrittenWhole) {
    // The records are filled by position, so the place of an argument decides its member. Swapping
    // two of the same type, such as the nick name and the company, would still compile and would
    // show only as a mismatch in these strings.
    const std::pair<std::string, std::string> cases[] = {
        {ToJson(OverlayInitializeResponseModel{true, MakeList<std::optional<std::string>>({"A1"}),
                                               nullptr, 3, "nick", "co", false, true}),
         R"({"IsRouteAdvisorVisible":true,"Routes":["A1"],"Session":null,"ServerId":3,)"
         R"("NickName":"nick","Company":"co","IsDarkMode":false,"IsOptimizedFeatures":true})"},
        {ToJson(OverlayRefreshResponseModel{MakeList<std::optional<std::string>>(),
                                            std::make_shared<Session>(Session{"A1", "h", 2, 1})}),
         R"({"Routes":[],"Session":{"RouteName":"A1","RouteHash":"h","Laps":2,"Index":1}})"},
        {ToJson(OverlaySetRouteAdvisorVisibilityResponseModel{BoolResultDTO{true, true, "Ok"}}),
         R"({"IsRouteAdvisorVisible":{"IsSuccess":true,"Value":true,"Message":"Ok"}})"},
        {ToJson(OverlaySetServerIdResponseModel{IntResultDTO{false, 2, "Wrong values"}}),
         R"({"ServerId":{"IsSuccess":false,"Value":2,"Message":"Wrong values"}})"},
        {ToJson(OverlaySetNickNameResponseModel{StringResultDTO{true, "n", "Ok"}}),
         R"({"NickName":{"IsSuccess":true,"Value":"n","Message":"Ok"}})"},
        {ToJson(OverlaySetCompanyResponseModel{StringResultDTO{true, "c", "Ok"}}),
         R"({"Company":{"IsSuccess":true,"Value":"c","Message":"Ok"}})"},
        {ToJson(OverlayGetPositionResponseModel{}), R"({"Position":null})"},
        {ToJson(OverlayGetOverlayBindResponseModel{}), R"({"OverlayBind":null})"},
        {ToJson(OverlaySetRouteResponseModel{
             RouteActivateResultDTO{false, nullptr, 0, 0, "Wrong values"}}),
         R"({"Result":{"IsSuccess":false,"Value":null,"Index":0,"Laps":0,"Message":"Wrong values"}})"},
    };
    // EXPECT_EQ does not end the test, so the remaining rows are still compared after a mismatch.
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(OverlayRepliesTest, NullRouteNamesAreReadAndWrittenBackAsNull) {
    // The null name comes first in this list and last in the next one, so both ends of a list are
    // tried.
    const std::string refresh = R"({"Routes":[null,"a"],"Session":null})";
    EXPECT_EQ(ToJson(FromJson<OverlayRefreshResponseModel>(refresh)), refresh);
    const std::string initialize =
        R"({"IsRouteAdvisorVisible":false,"Routes":["a",null],"Session":null,"ServerId":0,)"
        R"("NickName":null,"Company":null,"IsDarkMode":false,"IsOptimizedFeatures":false})";
    EXPECT_EQ(ToJson(FromJson<OverlayInitializeResponseModel>(initialize)), initialize);
}

TEST(OverlayRepliesTest, ActivationWritesTheWholeView) {
    // Only the three texts and one leg are set. Nodes, Paths and Roads come out as [], so a new
    // view must own empty lists, and SortedNodes can be appended to without being created.
    auto view = std::make_shared<RouteWorker>();
    view->Name = "A1";
    view->Id = "abc";
    view->Hash = "def";
    auto leg = std::make_shared<StructuredNodeWorker>();
    leg->Key = "s1";
    leg->Nodes = MakeList<std::shared_ptr<NodeWorker>>(
        {std::make_shared<NodeWorker>(NodeWorker{"s1", 4, Position{1, 2}, true})});
    view->SortedNodes->push_back(leg);
    // This result takes Index before Laps, so 1, 3 means index 1 of 3 laps in the text. Session
    // takes them the other way round: its 2, 1 above is written as Laps 2 and Index 1.
    EXPECT_EQ(
        ToJson(OverlaySetRouteResponseModel{RouteActivateResultDTO{true, view, 1, 3, "Ok"}}),
        R"({"Result":{"IsSuccess":true,"Value":{"Name":"A1","Id":"abc","Hash":"def","Nodes":[],)"
        R"("SortedNodes":[{"Key":"s1","Nodes":[{"Id":"s1","Index":4,"Position":)"
        R"({"Latitude":1,"Longitude":2},"IsEndOfRoute":true}]}],"Paths":[],"Roads":[]},)"
        R"("Index":1,"Laps":3,"Message":"Ok"}})");
}

}  // namespace
}  // namespace contract
