/*
 * Sends raw JSON messages through a service stack and checks what comes back: an exact reply text,
 * no reply at all, or an exception. Two tables cover the answered or ignored messages and the
 * refused ones, and each row gets a stack of its own, so a setting changed by one row cannot
 * affect another. The separate tests pin down the exception types and the part the culture plays
 * in matching identifiers.
 */
#include "host/messages/message_receiver_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "contract/json/json_failure.h"
#include "host/identifiers/invalid_message_error.h"
#include "tests/host/identifiers/service_stack.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;

struct Exchange {
    const char* name;
    std::string message;
    std::optional<std::string> reply;  // none: nothing is answered
};

void PrintTo(const Exchange& c, std::ostream* os) {
    *os << c.name;
}

class ReceiverExchangeTest : public testing::TestWithParam<Exchange> {};

// Both sides are compared as optionals, so an empty reply text would not pass for no reply.
TEST_P(ReceiverExchangeTest, AnswersWithTheExactReplyText) {
    ServiceStack stack;
    EXPECT_EQ(stack.Send(GetParam().message), GetParam().reply);
}

// The last argument turns each row's name into the test's name, so names must be unique within the
// table and hold only characters GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverExchangeTest,
    testing::Values(
        // The reply carries the identifier and the action lower-cased, whatever the request's
        // case; the payload's quotation marks are escaped in the envelope.
        Exchange{
            "UpperCaseIdentifierAndAction",
            R"({"Identifier":"LAYOUT","Action":"Initialize","Data":null})",
            R"({"Identifier":"layout","Action":"initialize","Data":"{\u0022State\u0022:\u0022AlreadyRunning\u0022}"})"},
        Exchange{"CapitalisedSettings", Request("Settings", "SetCloseToTray", R"({"Value":true})"),
                 Reply("settings", "setclosetotray",
                       R"({"IsCloseToTray":{"IsSuccess":true,"Value":true,"Message":"Ok"}})")},
        Exchange{"UnknownMemberIsIgnored",
                 R"({"Identifier":"layout","Action":"build","Extra":{"a":[1,2]}})",
                 Reply("layout", "build", R"({"Build":"beta","IsDarkMode":false})")},
        Exchange{"UnknownIdentifier", Request("map", "initialize", R"({"Value":1})"), std::nullopt},
        Exchange{"UnknownIdentifierWithoutAction", R"({"Identifier":"map","Action":null})",
                 std::nullopt},
        Exchange{"UnknownAction", Request("layout", "refresh", std::nullopt), std::nullopt},
        Exchange{"JsonNull", "null", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::string message;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class ReceiverRefusalTest : public testing::TestWithParam<Refusal> {};

// EXPECT_THROW also accepts types derived from std::runtime_error, so this table does not tell one
// kind of refusal from another.
TEST_P(ReceiverRefusalTest, FailsAndAnswersNothing) {
    ServiceStack stack;
    EXPECT_THROW(stack.Send(GetParam().message), std::runtime_error);
}

// Member names are matched by exact case, unlike the values of Identifier and Action, which may
// come in capitals.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverRefusalTest,
    testing::Values(
        Refusal{"NoIdentifier", R"({"Action":"build"})"},
        Refusal{"LowerCaseMemberName", R"({"identifier":"layout","Action":"build"})"},
        Refusal{"KnownIdentifierWithoutAction", R"({"Identifier":"settings"})"},
        Refusal{"Empty", ""}, Refusal{"CutShort", R"({"Identifier":"layout","Action":"bu)"},
        Refusal{"DataAsObject",
                R"({"Identifier":"settings","Action":"setdarkmode","Data":{"Value":true}})"},
        Refusal{"IdentifierNotAString", R"({"Identifier":7,"Action":"build"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Well-formed JSON that lacks a member and text that does not parse are told apart by type. One
// stack takes all three messages, so a refusal must not keep it from judging the next.
TEST(ReceiverTest, MissingMembersAreMessageErrorsAndBadJsonIsAJsonError) {
    ServiceStack stack;
    EXPECT_THROW(stack.Send(R"({"Action":"build"})"), host::InvalidMessageError);
    EXPECT_THROW(stack.Send(R"({"Identifier":"app"})"), host::InvalidMessageError);
    EXPECT_THROW(stack.Send("{"), contract::JsonError);
}

TEST(ReceiverTest, LowerCasingFollowsTheCulture) {
    // In Turkish the capital I lowers to a dotless ı, so "LOGIN" names no identifier.
    ServiceStack turkish("http://127.0.0.1:9", host::Culture("tr_TR.UTF-8"));
    // The action is already in lower case, which leaves the identifier as the only reason for the
    // silence.
    EXPECT_EQ(turkish.Send(Request("LOGIN", "flow", std::nullopt)), std::nullopt);
    // The same stack does serve "login", so the silence above comes from the lowering and not from
    // a missing service.
    EXPECT_EQ(turkish.Send(Request("login", "flow", std::nullopt)),
              Reply("login", "flow", R"({"Value":-1})"));

    ServiceStack english("http://127.0.0.1:9", host::Culture("en_US.UTF-8"));
    EXPECT_EQ(english.Send(Request("LOGIN", "FLOW", std::nullopt)),
              Reply("login", "flow", R"({"Value":-1})"));
}

}  // namespace
