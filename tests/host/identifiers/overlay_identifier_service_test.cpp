/*
 * Sends the "overlay" requests and compares the replies, the stored settings and the log lines
 * with fixed text. Plain settings are read from and written to the stack's configuration, while
 * routes and positions come from a mock editor and a mock worker. Setters that cannot store a
 * value answer with a failure and the value still in force. Requests whose data is absent
 * altogether throw instead.
 */
#include "host/identifiers/overlay_identifier_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/identifiers/service_stack.h"
#include "tests/host/logging/log_lines.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;
using testing::_;
using testing::Return;

class OverlayIdentifierServiceTest : public testing::Test {
protected:
    OverlayIdentifierServiceTest() {
        // ON_CALL only supplies a result and sets no expectation, so tests that never ask for the
        // routes pass as well.
        ON_CALL(stack_.editor, GetRoutes())
            .WillByDefault(Return(std::vector<std::string>{"1", "b"}));
    }

    ServiceStack stack_;
};

TEST_F(OverlayIdentifierServiceTest, InitializeAndRefreshAnswerTheStoredValuesAndRoutes) {
    // Nothing has been stored yet, so this reply pins the defaults: the advisor visible, server 1,
    // empty names and a session of nulls and zeros.
    EXPECT_EQ(
        stack_.Send(Request("overlay", "initialize", std::nullopt)),
        Reply("overlay", "initialize",
              R"({"IsRouteAdvisorVisible":true,"Routes":["1","b"],)"
              R"("Session":{"RouteName":null,"RouteHash":null,"Laps":0,"Index":0},"ServerId":1,)"
              R"("NickName":"","Company":"","IsDarkMode":false,"IsOptimizedFeatures":false})"));

    // Each value set here differs from its default, so a field read from the wrong setting shows
    // up in the reply. Dark mode stays as it was.
    stack_.config.States.IsRouteAdviserVisible.SetValue(false);
    stack_.config.States.ServerId.SetValue(3);
    stack_.config.States.NickName.SetValue("Ann");
    stack_.config.States.Company.SetValue("Haul");
    stack_.config.Windows.OptimizedFeatures.SetValue(true);
    auto session = std::make_shared<contract::Session>();
    session->RouteName = "7";
    session->RouteHash = "ab";
    session->Laps = 2;
    session->Index = 1;
    stack_.config.States.Session.SetValue(session);
    const std::string sessionJson = R"({"RouteName":"7","RouteHash":"ab","Laps":2,"Index":1})";

    EXPECT_EQ(
        stack_.Send(Request("overlay", "initialize", std::nullopt)),
        Reply("overlay", "initialize",
              R"({"IsRouteAdvisorVisible":false,"Routes":["1","b"],"Session":)" + sessionJson +
                  R"(,"ServerId":3,"NickName":"Ann","Company":"Haul","IsDarkMode":false,)"
                  R"("IsOptimizedFeatures":true})"));
    // A refresh carries the routes and the session alone, not the other stored values.
    EXPECT_EQ(stack_.Send(Request("overlay", "refresh", std::nullopt)),
              Reply("overlay", "refresh", R"({"Routes":["1","b"],"Session":)" + sessionJson + "}"));
}

// One request and the exact reply it must get; the name labels the case in the test's name and in
// failure output.
struct Exchange {
    const char* name;
    std::string message;
    std::string reply;
};

// googletest finds this by its name and parameter type when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Exchange& c, std::ostream* os) {
    *os << c.name;
}

class OverlaySetterTest : public testing::TestWithParam<Exchange> {};

TEST_P(OverlaySetterTest, AnswersTheSettersResult) {
    ServiceStack stack;
    // Starting values that a refused request must give back. For example, "setserverid" with null
    // data answers 4, while a valid 7 is stored and answered as 7. The company is left unset, so
    // its refused request answers an empty text.
    stack.config.States.IsRouteAdviserVisible.SetValue(false);
    stack.config.States.ServerId.SetValue(4);
    stack.config.States.NickName.SetValue("Ann");
    EXPECT_EQ(stack.Send(GetParam().message), GetParam().reply);
}

// Each setting is tried with a valid value and with null data; the nickname has a third case, an
// object whose value is null. The function at the end turns the names into test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlaySetterTest,
    testing::Values(
        Exchange{
            "Visibility", Request("overlay", "setrouteadvisorvisibility", R"({"Value":true})"),
            Reply("overlay", "setrouteadvisorvisibility",
                  R"({"IsRouteAdvisorVisible":{"IsSuccess":true,"Value":true,"Message":"Ok"}})")},
        Exchange{
            "VisibilityNull", Request("overlay", "setrouteadvisorvisibility", "null"),
            Reply(
                "overlay", "setrouteadvisorvisibility",
                R"({"IsRouteAdvisorVisible":{"IsSuccess":false,"Value":false,"Message":"Wrong values"}})")},
        Exchange{"ServerId", Request("overlay", "setserverid", R"({"Value":7})"),
                 Reply("overlay", "setserverid",
                       R"({"ServerId":{"IsSuccess":true,"Value":7,"Message":"Ok"}})")},
        Exchange{"ServerIdNull", Request("overlay", "setserverid", "null"),
                 Reply("overlay", "setserverid",
                       R"({"ServerId":{"IsSuccess":false,"Value":4,"Message":"Wrong values"}})")},
        Exchange{"NickName", Request("overlay", "setnickname", R"({"Value":"Bob"})"),
                 Reply("overlay", "setnickname",
                       R"({"NickName":{"IsSuccess":true,"Value":"Bob","Message":"Ok"}})")},
        Exchange{
            "NickNameNull", Request("overlay", "setnickname", "null"),
            Reply("overlay", "setnickname",
                  R"({"NickName":{"IsSuccess":false,"Value":"Ann","Message":"Wrong values"}})")},
        // The store refuses an absent text; the failure is answered, not thrown.
        Exchange{
            "NickNameAbsent", Request("overlay", "setnickname", R"({"Value":null})"),
            Reply(
                "overlay", "setnickname",
                R"({"NickName":{"IsSuccess":false,"Value":"Ann","Message":"The setting /root/states/nickName cannot be set to no value"}})")},
        Exchange{"Company", Request("overlay", "setcompany", R"({"Value":"Haul"})"),
                 Reply("overlay", "setcompany",
                       R"({"Company":{"IsSuccess":true,"Value":"Haul","Message":"Ok"}})")},
        Exchange{"CompanyNull", Request("overlay", "setcompany", "null"),
                 Reply("overlay", "setcompany",
                       R"({"Company":{"IsSuccess":false,"Value":"","Message":"Wrong values"}})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayIdentifierServiceTest, AFailedSetterIsLoggedUnderTheConfigurationServicesCategory) {
    // An object with a null value gets as far as the store, which refuses it. The line belongs in
    // the configuration's log, not in the overlay's own. Its time is part of the expected text, so
    // the stack's log must run on a fixed clock.
    stack_.Send(Request("overlay", "setcompany", R"({"Value":null})"));
    EXPECT_EQ(
        host_test::LogLines(*stack_.configurationLog),
        std::vector<std::string>{
            "[07.03.2025 14:05:09] [Vorlix_Lumo_WinUI.Services.AppConfigurationService:Error] "
            "The setting /root/states/company cannot be set to no value"});
}

TEST_F(OverlayIdentifierServiceTest, SetRouteAnswersTheActivationAndNullIsAFailedOne) {
    auto view = std::make_shared<contract::RouteWorker>();
    view->Name = "7";
    view->Id = "id";
    view->Hash = "hash";
    // The worker takes the index before the laps. The request's 1 and 3 differ so that swapping
    // them would break the match.
    EXPECT_CALL(stack_.worker, SetRoute(std::optional<std::string>("7"), 1, 3))
        .WillOnce(Return(contract::RouteActivateResultDTO{true, view, 1, 3, "Ok"}));
    EXPECT_EQ(
        stack_.Send(Request("overlay", "setroute", R"({"Key":"7","Index":1,"Laps":3})")),
        Reply(
            "overlay", "setroute",
            R"({"Result":{"IsSuccess":true,"Value":{"Name":"7","Id":"id","Hash":"hash",)"
            R"("Nodes":[],"SortedNodes":[],"Paths":[],"Roads":[]},"Index":1,"Laps":3,"Message":"Ok"}})"));

    // The single expected SetRoute call is used up, and a further one would fail the test. Null
    // data must therefore be answered without the worker.
    EXPECT_EQ(
        stack_.Send(Request("overlay", "setroute", "null")),
        Reply(
            "overlay", "setroute",
            R"({"Result":{"IsSuccess":false,"Value":null,"Index":0,"Laps":0,"Message":"Wrong values"}})"));
}

TEST_F(OverlayIdentifierServiceTest, GetPositionAnswersTheWorkersReportOrNull) {
    auto report = std::make_shared<contract::PlayerPos>();
    report->Index = 2;
    report->Position = contract::Position{0.5, 1.5};
    report->NextStop = "s";
    report->Direction = "e";
    report->NextDistance = 10;
    report->EndDistance = 20;
    // The two lists are set to empty ones and are written as []. The angle and the optimized flag
    // are left untouched, and come back as null and false.
    report->RouteToEnd = contract::MakeList<std::optional<contract::Position>>();
    report->RouteToPosition = contract::MakeList<std::optional<contract::Position>>();
    EXPECT_CALL(stack_.worker, GetPlayerPosition(2)).WillOnce(Return(report));
    // A null report is a valid outcome, written as a null position.
    EXPECT_CALL(stack_.worker, GetPlayerPosition(3)).WillOnce(Return(nullptr));

    EXPECT_EQ(
        stack_.Send(Request("overlay", "getposition", R"({"Value":2})")),
        Reply(
            "overlay", "getposition",
            R"({"Position":{"Index":2,"Position":{"Latitude":0.5,"Longitude":1.5},"NextStop":"s",)"
            R"("Direction":"e","NextDistance":10,"EndDistance":20,"RouteToEnd":[],)"
            R"("RouteToPosition":[],"Angle":null,"IsOptimized":false}})"));
    EXPECT_EQ(stack_.Send(Request("overlay", "getposition", R"({"Value":3})")),
              Reply("overlay", "getposition", R"({"Position":null})"));
    // Null data gives the same reply as a missing report. No expectation covers a further call, so
    // the worker must not be asked with a made-up index.
    EXPECT_EQ(stack_.Send(Request("overlay", "getposition", "null")),
              Reply("overlay", "getposition", R"({"Position":null})"));
}

TEST_F(OverlayIdentifierServiceTest, GetOverlayBindAnswersTheStoredBinding) {
    // No binding is set beforehand, so the reply shows the one a new configuration holds.
    EXPECT_EQ(stack_.Send(Request("overlay", "getoverlaybind", std::nullopt)),
              Reply("overlay", "getoverlaybind",
                    R"({"OverlayBind":{"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":false,)"
                    R"("IsShift":false,"Key":53,"MouseKey":null}}})"));
}

TEST_F(OverlayIdentifierServiceTest, SetSessionStoresAndAnswersNothing) {
    // Kept to show that null data leaves the stored session as it is, rather than clearing it.
    // This setter sends no reply in either case, so the configuration is the one place to see its
    // effect.
    const auto before = stack_.config.States.Session.Value();
    EXPECT_EQ(stack_.Send(Request("overlay", "setsession", "null")), std::nullopt);
    EXPECT_EQ(stack_.config.States.Session.Value(), before);

    EXPECT_EQ(
        stack_.Send(Request("overlay", "setsession",
                            R"({"Value":{"RouteName":"7","RouteHash":"h","Laps":1,"Index":0}})")),
        std::nullopt);
    // ASSERT ends the test here on a null session; with EXPECT the next line would go on to
    // dereference it.
    ASSERT_NE(stack_.config.States.Session.Value(), nullptr);
    EXPECT_EQ(stack_.config.States.Session.Value()->RouteName, "7");
}

TEST_F(OverlayIdentifierServiceTest, ResetRouteAndWriteErrorAnswerNothing) {
    // With no count given, Reset must be called exactly once.
    EXPECT_CALL(stack_.worker, Reset());
    EXPECT_EQ(stack_.Send(Request("overlay", "resetroute", std::nullopt)), std::nullopt);

    // The text is logged as it came, not read as JSON.
    EXPECT_EQ(stack_.Send(R"({"Identifier":"overlay","Action":"writeerror","Data":"abc"})"),
              std::nullopt);
    // Errors reported by the page land in the overlay's own log, under its own category, unlike a
    // refused setter.
    EXPECT_EQ(
        host_test::LogLines(*stack_.overlayLog),
        std::vector<std::string>{
            "[07.03.2025 14:05:09] "
            "[Vorlix_Lumo_WinUI.Services.IdentifierServices.OverlayIdentifierService:Error] abc"});
}

TEST_F(OverlayIdentifierServiceTest, ActionsWithARequestFailWithoutData) {
    // std::nullopt stands for a message without data, which these seven actions treat as an error,
    // while the text "null" is accepted by them. A new action that needs a request belongs in this
    // list.
    for (const char* action : {"setrouteadvisorvisibility", "setserverid", "setnickname",
                               "setcompany", "setroute", "setsession", "getposition"}) {
        // EXPECT_THROW also accepts types derived from std::runtime_error. The action is streamed
        // in so that a failure tells which pass of the loop it came from.
        EXPECT_THROW(stack_.Send(Request("overlay", action, std::nullopt)), std::runtime_error)
            << action;
    }
}

}  // namespace
