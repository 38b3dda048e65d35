/*
 * Checks the message envelope, whose payload is itself JSON text held in a string member. A
 * message is therefore read in two steps, first the envelope and then its Data as the request
 * type, and written in the reverse order, with the payload turned into text before the envelope.
 */
#include "contract/records/envelope.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"
#include "contract/records/requests.h"

namespace contract {
namespace {

TEST(EnvelopeTest, AbsentMembersReadAsNull) {
    auto envelope = FromJson<ReceiverModel>(R"({"Identifier":"Settings","Action":"initialize"})");
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->Identifier, "Settings");
    EXPECT_EQ(envelope->Action, "initialize");
    EXPECT_FALSE(envelope->Data.has_value());
    EXPECT_FALSE(FromJson<ReceiverModel>("{}")->Identifier.has_value());
}

TEST(EnvelopeTest, PayloadMustTravelAsAJsonString) {
    // An object, an array and a number are each valid JSON, yet none is accepted unquoted as Data.
    for (const char* text :
         {R"({"Identifier":"settings","Action":"setdarkmode","Data":{"Value":true}})",
          R"({"Identifier":"settings","Action":"x","Data":[]})",
          R"({"Identifier":"settings","Action":"x","Data":5})"}) {
        EXPECT_THROW(FromJson<ReceiverModel>(text), JsonError) << text;
    }
    auto envelope = FromJson<ReceiverModel>(
        R"({"Identifier":"settings","Action":"setdarkmode","Data":"{\"Value\":true}"})");
    auto request = FromJson<ReceiverBoolData>(*envelope->Data);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->Value);
    // The word null inside the string is a payload that is present, so Data can be followed; only
    // the second read turns it into a null pointer.
    EXPECT_EQ(FromJson<ReceiverBoolData>(*FromJson<ReceiverModel>(R"({"Data":"null"})")->Data),
              nullptr);
}

TEST(EnvelopeTest, PayloadQuotesAreEscapedWhenWritten) {
    ReceiverModel reply{"login", "flow", ToJson(ReceiverIntData{200})};
    EXPECT_EQ(ToJson(reply),
              R"({"Identifier":"login","Action":"flow","Data":"{\u0022Value\u0022:200}"})");
    ReceiverModel push{"overlay", "overlaypressed", "[]"};
    EXPECT_EQ(ToJson(push), R"({"Identifier":"overlay","Action":"overlaypressed","Data":"[]"})");
    auto back = FromJson<ReceiverModel>(ToJson(reply));
    EXPECT_EQ(FromJson<ReceiverIntData>(*back->Data)->Value, 200);
}

}  // namespace
}  // namespace contract
