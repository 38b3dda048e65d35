/*
 * Sends the "layout" requests and checks both the reply text and how often the fake watcher was
 * started. Building the layout must leave the watcher alone, while initializing it starts the
 * watcher and reports its state.
 */
#include "host/identifiers/layout_identifier_service.h"

#include <gtest/gtest.h>

#include "tests/host/identifiers/service_stack.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;

TEST(LayoutIdentifierServiceTest, BuildAnswersBetaAndTheStoredThemeWithoutStartingTheWatcher) {
    ServiceStack stack;
    // Set to true so that the reply has to come from the stored setting.
    stack.config.Windows.DarkMode.SetValue(true);
    EXPECT_EQ(stack.Send(Request("layout", "build", R"({"Value":false})")),
              Reply("layout", "build", R"({"Build":"beta","IsDarkMode":true})"));
    EXPECT_EQ(stack.watcher.starts, 0);
}

TEST(LayoutIdentifierServiceTest, InitializeStartsTheWatcherOnceAndAnswersItsStateByName) {
    ServiceStack stack;
    EXPECT_EQ(stack.Send(Request("layout", "initialize", std::nullopt)),
              Reply("layout", "initialize", R"({"State":"AlreadyRunning"})"));

    stack.watcher.state = shared::ProcessState::Launching;
    EXPECT_EQ(stack.Send(Request("layout", "initialize", "null")),
              Reply("layout", "initialize", R"({"State":"Launching"})"));
    // Two requests, yet one start: the second reply follows the changed state without starting the
    // watcher again.
    EXPECT_EQ(stack.watcher.starts, 1);
}

}  // namespace
