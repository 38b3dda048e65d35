/*
 * Builds reply models in code, writes them as JSON and compares the whole text. Results and key
 * bindings appear as nested objects inside a reply, while the finished reply is carried by the
 * envelope as a string, so its receiver has to parse twice.
 */
#include "contract/records/settings_replies.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"
#include "contract/records/envelope.h"

namespace contract {
namespace {

// The inner values are given by position and come out as IsAlt, IsCtrl, IsShift, Key and MouseKey,
// so reordering those members would change what this helper builds. The empty optional is written
// as "MouseKey":null.
std::shared_ptr<KeyEvent> Binding(const char* action, std::int32_t key) {
    return std::make_shared<KeyEvent>(KeyEvent{
        action, std::make_shared<KeyBind>(KeyBind{false, true, false, key, std::nullopt})});
}

TEST(SettingsRepliesTest, RepliesNestResultsAndBindingsAsObjects) {
    // ToJson runs while the table is being built, so the loop compares two finished strings. A
    // missing binding, such as the last argument of the longest reply, is written as null and not
    // left out.
    const std::pair<std::string, std::string> cases[] = {
        {ToJson(LayoutBuildResponseModel{"beta", true}), R"({"Build":"beta","IsDarkMode":true})"},
        {ToJson(LayoutInitializeResponseModel{"Running"}), R"({"State":"Running"})"},
        {ToJson(AppInitializeResponseModel{true, false}),
         R"({"IsMtaConfigured":true,"IsHudConfigured":false})"},
        {ToJson(SettingsSetDarkModeResponseModel{BoolResultDTO{true, true, "Ok"}}),
         R"({"IsDarkMode":{"IsSuccess":true,"Value":true,"Message":"Ok"}})"},
        {ToJson(SettingsSetHudConfigurationResponseModel{
             BoolResultDTO{false, false, "Checksum failed"}}),
         R"({"IsHudConfigured":{"IsSuccess":false,"Value":false,"Message":"Checksum failed"}})"},
        {ToJson(SettingsBindKeyResponseModel{Binding("overlay", 24)}),
         R"({"KeyEvent":{"Action":"overlay","Bind":{"IsAlt":false,"IsCtrl":true,"IsShift":false,"Key":24,"MouseKey":null}}})"},
        {ToJson(SettingsInitializeResponseModel{true, true, false, true, false, true,
                                                Binding("overlay", 24), nullptr}),
         R"({"IsMtaConfigured":true,"IsHudConfigured":true,"IsCloseToTray":false,"IsDarkMode":true,)"
         R"("IsAutorunOverlay":false,"IsOptimizedFeatures":true,"OverlayBind":{"Action":"overlay",)"
         R"("Bind":{"IsAlt":false,"IsCtrl":true,"IsShift":false,"Key":24,"MouseKey":null}},)"
         R"("RouteAdvisorBind":null})"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(SettingsRepliesTest, ReplyTravelsAsEscapedTextInTheEnvelope) {
    std::string reply =
        ToJson(SettingsSetCloseToTrayResponseModel{BoolResultDTO{true, false, "Ok"}});
    EXPECT_EQ(ToJson(ReceiverModel{"settings", "setclosetotray", reply}),
              R"({"Identifier":"settings","Action":"setclosetotray","Data":)"
              R"("{\u0022IsCloseToTray\u0022:{\u0022IsSuccess\u0022:true,\u0022Value\u0022:false,)"
              R"(\u0022Message\u0022:\u0022Ok\u0022}}"})");
}

}  // namespace
}  // namespace contract
