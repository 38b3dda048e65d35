/*
 * Checks how key bindings, key events and sessions are written and which members they insist on
 * when read. Writing names every member in a fixed order, with null for what is unset. Reading
 * refuses a binding or an event that lacks a required member, while a session fills absent members
 * with defaults.
 */
#include "contract/records/key_records.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(KeyRecordsTest, WriteInDeclarationOrderWithNulls) {
    KeyBind map;
    map.Key = 51;
    EXPECT_EQ(ToJson(map),
              R"({"IsAlt":false,"IsCtrl":false,"IsShift":false,"Key":51,"MouseKey":null})");

    auto event = std::make_shared<KeyEvent>();
    event->Action = "map";
    event->Bind = std::make_shared<KeyBind>(map);
    event->Bind->IsCtrl = true;
    event->Bind->MouseKey = 2;
    EXPECT_EQ(ToJson(event),
              R"({"Action":"map","Bind":{"IsAlt":false,"IsCtrl":true,"IsShift":false,"Key":51,)"
              R"("MouseKey":2}})");
    EXPECT_EQ(ToJson(KeyEvent{}), R"({"Action":null,"Bind":null})");
    EXPECT_EQ(ToJson(std::shared_ptr<KeyEvent>()), "null");
    EXPECT_EQ(ToJson(Session{}), R"({"RouteName":null,"RouteHash":null,"Laps":0,"Index":0})");
}

TEST(KeyRecordsTest, KeyBindAndKeyEventNeedTheirRequiredMembers) {
    // Each row breaks one rule: MouseKey absent, Key absent, text in place of either number, a
    // null Key, and 4294967296, which is 2^32 and too large for 32 bits.
    const char* refused[] = {
        R"({"IsAlt":true,"Key":51})",      R"({"MouseKey":null})",
        R"({"Key":"51","MouseKey":null})", R"({"Key":51,"MouseKey":"2"})",
        R"({"Key":null,"MouseKey":null})", R"({"Key":4294967296,"MouseKey":null})",
    };
    for (const char* text : refused) EXPECT_THROW(FromJson<KeyBind>(text), JsonError) << text;
    EXPECT_THROW(FromJson<KeyEvent>(R"({"Action":"overlay"})"), JsonError);
    EXPECT_THROW(FromJson<KeyEvent>(R"({"Bind":null})"), JsonError);

    // A null MouseKey counts as present, the modifiers may be left out, and an unknown member is
    // skipped.
    auto bind = FromJson<KeyBind>(R"({"Key":51,"MouseKey":null,"Extra":[1]})");
    EXPECT_EQ(bind->Key, 51);
    EXPECT_FALSE(bind->MouseKey.has_value());
    EXPECT_FALSE(bind->IsAlt);
    EXPECT_EQ(FromJson<KeyBind>(R"({"MouseKey":3,"Key":0})")->MouseKey, 3);
}

TEST(KeyRecordsTest, MissingRequiredMembersAreNamed) {
    try {
        FromJson<KeyBind>(R"({"IsAlt":true})");
        FAIL() << "read";
    } catch (const JsonError& error) {
        std::string message = error.what();
        // One message lists both missing members, and the path $ points at the record itself
        // because the fault belongs to no single member.
        EXPECT_NE(message.find("Key, MouseKey"), std::string::npos) << message;
        EXPECT_EQ(error.Path(), "$");
    }
}

TEST(KeyRecordsTest, NullBindReadsAsABindingWithoutCombination) {
    auto event = FromJson<KeyEvent>(R"({"Action":"overlay","Bind":null})");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Action, "overlay");
    // The event is accepted with a null pointer here, so whoever uses it must test Bind before
    // following it.
    EXPECT_EQ(event->Bind, nullptr);
    EXPECT_FALSE(FromJson<KeyEvent>(R"({"Action":null,"Bind":null})")->Action.has_value());
}

TEST(KeyRecordsTest, SessionKeepsDefaultsForAbsentMembers) {
    auto session = FromJson<Session>(R"({"RouteName":"A"})");
    EXPECT_EQ(session->RouteName, "A");
    EXPECT_FALSE(session->RouteHash.has_value());
    EXPECT_EQ(session->Laps, 0);
    EXPECT_EQ(session->Index, 0);
    // Absent and null differ: an absent Laps stays 0, a null one is refused.
    EXPECT_THROW(FromJson<Session>(R"({"Laps":null})"), JsonError);
}

TEST(KeyRecordsTest, ReadBackGivesANewInstanceWithEqualMembers) {
    KeyEvent event{"zoom", std::make_shared<KeyBind>(KeyBind{true, false, true, 44, 1})};
    auto copy = FromJson<KeyEvent>(ToJson(event));
    // The copy owns a binding of its own, so changing it leaves the source event alone; equal
    // contents are shown through the written text.
    EXPECT_NE(copy->Bind, event.Bind);
    EXPECT_EQ(ToJson(*copy), ToJson(event));
}

}  // namespace
}  // namespace contract
