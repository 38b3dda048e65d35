/*
 * Checks that the login flow depends on a main window's web view being present. Without one the
 * request gets -1 and the flow is not started; with one, the status the flow returns becomes the
 * reply's value.
 */
#include "host/identifiers/login_identifier_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/fake_main_window_view.h"
#include "tests/host/identifiers/service_stack.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;

TEST(LoginIdentifierServiceTest, WithoutAMainWindowTheFlowAnswersMinusOneAndStartsNothing) {
    ServiceStack stack;
    EXPECT_CALL(stack.flow, StartFlow(testing::_)).Times(0);
    EXPECT_EQ(stack.Send(Request("login", "flow", std::nullopt)),
              Reply("login", "flow", R"({"Value":-1})"));
    EXPECT_EQ(stack.Send(Request("login", "refresh", std::nullopt)), std::nullopt);
}

TEST(LoginIdentifierServiceTest, TheFlowRunsOnTheMainWindowsWebViewAndAnswersItsStatus) {
    ServiceStack stack;
    host::testing::FakeWebView webView;
    stack.mainWebView = &webView;
    // Ref matches by address, so the flow must get this very web view.
    EXPECT_CALL(stack.flow, StartFlow(testing::Ref(webView))).WillOnce(testing::Return(403));
    // The capitals in the request are deliberate: names match in either case, and the reply uses
    // lower case.
    EXPECT_EQ(stack.Send(Request("Login", "Flow", "null")),
              Reply("login", "flow", R"({"Value":403})"));
}

}  // namespace
