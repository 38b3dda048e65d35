/*
 * Sends one and the same "initialize" message three times and changes the surroundings in between:
 * first no install folder is set, then both game files are right, then the HUD service answers
 * differently. The changing flags show that each request looks again instead of reusing an earlier
 * result.
 */
#include "host/identifiers/app_identifier_service.h"

#include <gtest/gtest.h>

#include "tests/host/game/test_hud_service.h"
#include "tests/host/identifiers/service_stack.h"
#include "tests/support/file_text.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;

TEST(AppIdentifierServiceTest, InitializeChecksBothGameFilesAfresh) {
    host_test::TestHudService hud("service hud bytes");
    ServiceStack stack(hud.ApiBaseUrl());
    const std::string message = Request("app", "initialize", std::nullopt);

    EXPECT_EQ(stack.Send(message),
              Reply("app", "initialize", R"({"IsMtaConfigured":false,"IsHudConfigured":false})"));

    stack.installFolder = stack.folder.Path().string() + "/game";
    test_support::WriteFileText(
        *stack.installFolder + "/MTA/config/coreconfig.xml",
        "<mainconfig><settings><aspect_ratio>0</aspect_ratio>"
        "<hud_match_aspect_ratio>1</hud_match_aspect_ratio>"
        "<multimon_fullscreen_minimize>0</multimon_fullscreen_minimize></settings></mainconfig>");
    test_support::WriteFileText(*stack.installFolder + "/bin/models/hud.txd", hud.FileBytes());
    EXPECT_EQ(stack.Send(message),
              Reply("app", "initialize", R"({"IsMtaConfigured":true,"IsHudConfigured":true})"));

    // The file on disk is still the right one; a JSON null from the service is enough to turn the
    // HUD flag back to false.
    hud.AnswerBody("null");
    EXPECT_EQ(stack.Send(message),
              Reply("app", "initialize", R"({"IsMtaConfigured":true,"IsHudConfigured":false})"));
}

}  // namespace
