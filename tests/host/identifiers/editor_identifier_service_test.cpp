/*
 * Feeds JSON requests for the "editor" identifier through a service stack whose editor is a mock,
 * and compares the replies as exact text. The mock's expectations show which arguments arrive
 * after parsing, and its return values show how results are written back. Three kinds of bad input
 * are kept apart: data that is null gets a failure reply, while absent data or an absent route or
 * point throws.
 */
#include "host/identifiers/editor_identifier_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/identifiers/invalid_message_error.h"
#include "tests/host/identifiers/service_stack.h"

namespace {

using contract::Position;
using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;
using testing::_;
using testing::Return;

// The lists are left as a new route has them, which the replies write as empty arrays.
std::shared_ptr<contract::Route> NamedRoute(const std::string& name) {
    auto route = std::make_shared<contract::Route>();
    route->Name = name;
    return route;
}

// ToNullableList turns plain positions into the list type of a path, whose elements may also be
// null.
std::shared_ptr<contract::Path> LegPath(const std::string& key, std::vector<Position> points) {
    auto path = std::make_shared<contract::Path>();
    path->Key = key;
    path->Coordinates = contract::ToNullableList(std::move(points));
    return path;
}

// Request data for the actions that take a whole route, which sits under "Value".
constexpr const char* kRoute = R"({"Value":{"Name":"7","Nodes":[],"Paths":[],"Roads":[]}})";

class EditorIdentifierServiceTest : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so expectations and settings do not leak from
    // one to the next.
    ServiceStack stack_;
};

TEST_F(EditorIdentifierServiceTest, InitializeListsTheRoutes) {
    // The order comes back as the editor gave it. Sorting as text would put "10" before "2" and
    // fail the comparison.
    EXPECT_CALL(stack_.editor, GetRoutes())
        .WillOnce(Return(std::vector<std::string>{"2", "10", "a1"}));
    EXPECT_EQ(stack_.Send(Request("editor", "initialize", std::nullopt)),
              Reply("editor", "initialize", R"({"Routes":["2","10","a1"]})"));
}

TEST_F(EditorIdentifierServiceTest, NewRouteAndGetRouteAnswerTheEditorsResult) {
    EXPECT_CALL(stack_.editor, NewRoute())
        .WillOnce(Return(contract::RouteResultDTO{true, NamedRoute(""), "Ok"}));
    EXPECT_EQ(
        stack_.Send(Request("editor", "newroute", std::nullopt)),
        Reply(
            "editor", "newroute",
            R"({"Route":{"IsSuccess":true,"Value":{"Name":"","Nodes":[],"Paths":[],"Roads":[]},"Message":"Ok"}})"));

    // The route's name travels as text, so "12b" is as good as a number. An unknown route is not
    // an error here: the editor's failed result is passed on with a null value and its message.
    EXPECT_CALL(stack_.editor, GetRoute(std::optional<std::string>("12b")))
        .WillOnce(Return(contract::RouteResultDTO{false, nullptr, "Route does not exist"}));
    EXPECT_EQ(
        stack_.Send(Request("editor", "getroute", R"({"Value":"12b"})")),
        Reply("editor", "getroute",
              R"({"Route":{"IsSuccess":false,"Value":null,"Message":"Route does not exist"}})"));
}

// The data "null" is a request that came without content, and each action has its own failure
// shape for it: a failed result, an empty point or null paths. The editor must not be called at
// all, hence Times(0) on the four methods.
TEST_F(EditorIdentifierServiceTest, RequestsWithoutDataAreAnsweredWithoutTheEditor) {
    EXPECT_CALL(stack_.editor, GetRoute(_)).Times(0);
    EXPECT_CALL(stack_.editor, SaveRoute(_)).Times(0);
    EXPECT_CALL(stack_.editor, CalculatePoint(_, _)).Times(0);
    EXPECT_CALL(stack_.editor, CalculateRoute(_)).Times(0);
    EXPECT_EQ(stack_.Send(Request("editor", "getroute", "null")),
              Reply("editor", "getroute",
                    R"({"Route":{"IsSuccess":false,"Value":null,"Message":"Wrong values"}})"));
    EXPECT_EQ(stack_.Send(Request("editor", "saveroute", "null")),
              Reply("editor", "saveroute",
                    R"({"IsSuccess":false,"Message":"Wrong values","Route":null})"));
    EXPECT_EQ(stack_.Send(Request("editor", "calculatepoint", "null")),
              Reply("editor", "calculatepoint", R"({"Position":null,"Positions":[]})"));
    EXPECT_EQ(stack_.Send(Request("editor", "calculateroute", "null")),
              Reply("editor", "calculateroute", R"({"Paths":null})"));
}

TEST_F(EditorIdentifierServiceTest, SaveRouteAnswersTheRouteAsTheSaveLeftIt) {
    EXPECT_CALL(stack_.editor, SaveRoute(_))
        .WillOnce([](const std::shared_ptr<contract::Route>& route) {
            // The mock changes the route it was handed. The added path appears in the reply, so
            // the service must write out that same object, and do so after the save returns.
            route->Paths->push_back(LegPath("b", {{1.5, 2.5}}));
            return true;
        })
        .WillOnce(Return(false));
    EXPECT_EQ(
        stack_.Send(Request("editor", "saveroute", kRoute)),
        Reply(
            "editor", "saveroute",
            R"({"IsSuccess":true,"Message":"Ok","Route":{"Name":"7","Nodes":[],)"
            R"("Paths":[{"Key":"b","Coordinates":[{"Latitude":1.5,"Longitude":2.5}]}],"Roads":[]}})"));
    // A null point in the request's paths reads and goes back as null.
    const std::string withNullPoint =
        R"({"Name":"7","Nodes":[],"Paths":[{"Key":"b","Coordinates":[null]}],"Roads":[]})";
    // This request meets the second action, which returns false. The reply still carries the
    // route, next to a failure message.
    EXPECT_EQ(stack_.Send(Request("editor", "saveroute", R"({"Value":)" + withNullPoint + "}")),
              Reply("editor", "saveroute",
                    R"({"IsSuccess":false,"Message":"Unable to save route","Route":)" +
                        withNullPoint + "}"));
}

TEST_F(EditorIdentifierServiceTest, CalculatePointJoinsTheSnappedPointOnlyWhenThereIsANeighbour) {
    // Latitude and longitude reach the road network in single precision.
    EXPECT_CALL(stack_.editor, CalculatePoint(0.1f, 0.2f))
        .WillRepeatedly(Return(Position{0.25, 0.5}));
    // The path starts at the snapped point 0.25, 0.5 and not at the requested 0.1, 0.2. The
    // missing previous point is passed as an empty optional, and the next one as 1, 2. WillOnce
    // allows a single call over both requests below, so the request without a neighbour must not
    // ask for a path.
    EXPECT_CALL(stack_.editor, CalculatePath(Position{0.25, 0.5}, std::optional<Position>(),
                                             std::optional<Position>(Position{1, 2})))
        .WillOnce(Return(std::vector<Position>{{0.25, 0.5}, {1, 2}}));

    EXPECT_EQ(stack_.Send(Request("editor", "calculatepoint",
                                  R"({"Value":{"Latitude":0.1,"Longitude":0.2}})")),
              Reply("editor", "calculatepoint",
                    R"({"Position":{"Latitude":0.25,"Longitude":0.5},"Positions":[]})"));
    EXPECT_EQ(
        stack_.Send(Request(
            "editor", "calculatepoint",
            R"({"Value":{"Latitude":0.1,"Longitude":0.2},"Next":{"Latitude":1,"Longitude":2}})")),
        Reply("editor", "calculatepoint",
              R"({"Position":{"Latitude":0.25,"Longitude":0.5},"Positions":[)"
              R"({"Latitude":0.25,"Longitude":0.5},{"Latitude":1,"Longitude":2}]})"));
}

TEST_F(EditorIdentifierServiceTest, APointThatDoesNotSnapIsAnsweredWithoutAPath) {
    // A neighbour is given in the request, so the failed snap alone must keep CalculatePath from
    // being called.
    EXPECT_CALL(stack_.editor, CalculatePoint(_, _)).WillOnce(Return(std::nullopt));
    EXPECT_CALL(stack_.editor, CalculatePath(_, _, _)).Times(0);
    EXPECT_EQ(
        stack_.Send(Request(
            "editor", "calculatepoint",
            R"({"Value":{"Latitude":5,"Longitude":5},"Previous":{"Latitude":1,"Longitude":2}})")),
        Reply("editor", "calculatepoint", R"({"Position":null,"Positions":[]})"));
}

TEST_F(EditorIdentifierServiceTest, CalculateRouteAnswersTheLegsPaths) {
    EXPECT_CALL(stack_.editor, CalculateRoute(_))
        .WillOnce([](const std::shared_ptr<contract::Route>& route) {
            // Checks inside the mock that the parsed route is what reaches the editor; the reply
            // alone would not show it.
            EXPECT_EQ(route->Name, "7");
            return std::vector<std::shared_ptr<contract::Path>>{LegPath("", {})};
        });
    EXPECT_EQ(stack_.Send(Request("editor", "calculateroute", kRoute)),
              Reply("editor", "calculateroute", R"({"Paths":[{"Key":"","Coordinates":[]}]})"));
}

TEST_F(EditorIdentifierServiceTest, OpenRouteFolderAnswersNothing) {
    EXPECT_CALL(stack_.editor, OpenRouteFolder());
    // An empty optional from Send means that no reply goes back, unlike a reply whose data is
    // null.
    EXPECT_EQ(stack_.Send(Request("editor", "openroutefolder", std::nullopt)), std::nullopt);
}

TEST_F(EditorIdentifierServiceTest, RequestsWithoutTheirRouteOrPointFail) {
    EXPECT_THROW(stack_.Send(Request("editor", "calculatepoint", R"({"Next":null})")),
                 host::InvalidMessageError);
    // Here the data is an object whose "Value" is null, which throws. Data that is itself null is
    // answered with "Wrong values" instead, so the two must not be merged.
    EXPECT_THROW(stack_.Send(Request("editor", "saveroute", R"({"Value":null})")),
                 host::InvalidMessageError);
    EXPECT_THROW(stack_.Send(Request("editor", "calculateroute", "{}")), host::InvalidMessageError);
    EXPECT_THROW(stack_.Send(Request("editor", "getroute", std::nullopt)),
                 host::InvalidMessageError);
    // A route must have a name.
    EXPECT_THROW(stack_.Send(Request("editor", "saveroute", R"({"Value":{}})")),
                 contract::JsonError);
}

}  // namespace
