/*
 * Drives the configuration service on a complete ServiceStack and checks what its getters and
 * setters answer. Setters return a result with a success flag, the value now stored and a message;
 * a refused value leaves the old one in place and is logged. Each test builds its own stack, so
 * settings do not carry over between tests.
 */
#include "host/messages/app_configuration_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/host/identifiers/service_stack.h"
#include "tests/support/file_text.h"

namespace {

using host_test::ServiceStack;

TEST(AppConfigurationServiceTest, AFreshStoreServesTheDefaults) {
    ServiceStack stack;
    host::AppConfigurationService& service = stack.configuration;
    EXPECT_EQ(service.GetNickName(), "");
    EXPECT_EQ(service.GetCompany(), "");
    ASSERT_NE(service.GetSession(), nullptr);
    EXPECT_EQ(service.GetSession()->RouteName, std::nullopt);
    EXPECT_EQ(service.GetSession()->Laps, 0);
    EXPECT_EQ(service.GetServerId(), 1);
    EXPECT_FALSE(service.GetDarkMode());
    EXPECT_EQ(service.GetOverlayKey()->Action, "overlay");
    EXPECT_EQ(service.GetRouteAdvisorKey()->Action, "routeAdvisor");
}

TEST(AppConfigurationServiceTest, SettersStoreInTheFileAndAnswerTheStoredValue) {
    ServiceStack stack;
    host::AppConfigurationService& service = stack.configuration;

    const contract::BoolResultDTO dark = service.SetDarkMode(true);
    EXPECT_TRUE(dark.IsSuccess);
    EXPECT_TRUE(dark.Value);
    EXPECT_EQ(dark.Message, "Ok");
    // Reads the file itself, because a getter could answer from memory without anything having
    // been written.
    EXPECT_NE(test_support::ReadFileText(stack.config.FilePath).find("<darkMode>true</darkMode>"),
              std::string::npos);

    const contract::IntResultDTO server = service.SetServerId(7);
    EXPECT_TRUE(server.IsSuccess);
    EXPECT_EQ(server.Value, 7);
    EXPECT_EQ(service.GetServerId(), 7);

    auto session = std::make_shared<contract::Session>();
    session->RouteName = "7";
    const contract::SessionResultDTO stored = service.SetSession(session);
    EXPECT_TRUE(stored.IsSuccess);
    // Compares pointers: the answer holds the very object passed in, not an equal copy.
    EXPECT_EQ(stored.Value, session);
    // Unlike the nickname, the session accepts null as a value, and the getter then returns null.
    EXPECT_EQ(service.SetSession(nullptr).Value, nullptr);
    EXPECT_EQ(service.GetSession(), nullptr);
}

TEST(AppConfigurationServiceTest, ARefusedValueIsAnsweredWithTheStoredOneAndLoggedOnce) {
    ServiceStack stack;
    // Stores a value first, so that the refusal has an earlier one to answer with.
    stack.configuration.SetNickName("Ann");
    const contract::StringResultDTO refused = stack.configuration.SetNickName(std::nullopt);
    EXPECT_FALSE(refused.IsSuccess);
    EXPECT_EQ(refused.Value, "Ann");
    EXPECT_EQ(refused.Message, "The setting /root/states/nickName cannot be set to no value");
    EXPECT_EQ(host_test::LogLines(*stack.configurationLog).size(), 1u);
}

TEST(AppConfigurationServiceTest, CancelWithoutACaptureChangesNothing) {
    ServiceStack stack;
    stack.configuration.CancelKeyBinding();
    EXPECT_FALSE(stack.keyBinder.CurrentAction().has_value());
    // The flag belongs to the class and not to this stack, so it is shared by the tests of one
    // process.
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
}

}  // namespace
