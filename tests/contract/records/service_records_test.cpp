/*
 * Reads service replies from JSON and checks which members must be present, which may be missing,
 * and how base64 keys turn into bytes and back.
 */
#include "contract/records/service_records.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(ServiceRecordsTest, ChecksumNeedsKeyChecksumAndUrl) {
    // The additional members size and meta, one of them nested, do not stop the reading.
    auto dto = FromJson<ChecksumDTO>(
        R"({"key":"a2V5","checksum":"00ff","url":"https://example.test/f","size":12,"meta":{"a":[1]}})");
    ASSERT_NE(dto, nullptr);
    EXPECT_EQ(dto->key, (Bytes{'k', 'e', 'y'}));
    EXPECT_EQ(dto->checksum, "00ff");
    EXPECT_EQ(dto->url, "https://example.test/f");
    // The first three texts each leave out one member. The others spell key with a capital, which
    // does not match, drop the base64 padding, and give a number instead of text.
    for (const char* text :
         {R"({"checksum":"00","url":"u"})", R"({"key":"a2V5","url":"u"})",
          R"({"key":"a2V5","checksum":"00"})", R"({"Key":"a2V5","checksum":"00","url":"u"})",
          R"({"key":"a2V","checksum":"00","url":"u"})", R"({"key":5,"checksum":"00","url":"u"})"}) {
        EXPECT_THROW(FromJson<ChecksumDTO>(text), JsonError) << text;
    }
    EXPECT_EQ(FromJson<KeyDTO>(R"({"key":"AAE="})")->key, (Bytes{0, 1}));
    EXPECT_THROW(FromJson<KeyDTO>(R"({})"), JsonError);
    EXPECT_EQ(ToJson(KeyDTO{Bytes{0, 1}}), R"({"key":"AAE="})");
}

TEST(ServiceRecordsTest, CountryMayBeAbsentOrNull) {
    EXPECT_FALSE(FromJson<ApiCountryIsDTO>(R"({"ip":"203.0.113.1"})")->country.has_value());
    EXPECT_FALSE(FromJson<ApiCountryIsDTO>(R"({"country":null})")->country.has_value());
    EXPECT_EQ(FromJson<ApiCountryIsDTO>(R"({"ip":"203.0.113.1","country":"RU"})")->country, "RU");
}

}  // namespace
}  // namespace contract
