/*
 * Checks base64 in both directions: EncodeBase64 and the decoders against fixed pairs and against
 * each other. Strict decoding must refuse the same bad texts by exception and by empty optional,
 * while the white-space variant may drop white space and nothing more.
 */
#include "contract/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace contract {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    // One byte left over after groups of three gives two "=", two bytes give one. The last case
    // splits into the six-bit values 62, 63, 62, 63, so both "+" and "/" appear.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(EncodeBase64(plain), encoded) << plain;
        EXPECT_EQ(DecodeBase64ToString(encoded), plain) << encoded;
        std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(DecodeBase64(encoded), bytes) << encoded;
    }
}

TEST(Base64Test, StrictDecodingRefusesAnythingButPaddedStandardText) {
    for (const char* text : {"Zg=", "Zg", "Zg=a", "Z===", "====", "Zm9v YmFy", "Zm9vYmFy\n", "Zm9-",
                             "Zm9_", "Zg==Zg==", "Zm=v", "Zm9\x80"}) {
        EXPECT_THROW(DecodeBase64(text), Base64Error) << text;
        EXPECT_FALSE(TryDecodeBase64(text).has_value()) << text;
    }
}

TEST(Base64Test, FileVariantDropsWhiteSpaceOnly) {
    EXPECT_EQ(DecodeBase64ToStringIgnoringWhiteSpace("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(DecodeBase64ToStringIgnoringWhiteSpace(" Zg = = "), "f");
    EXPECT_THROW(DecodeBase64ToStringIgnoringWhiteSpace("Zm9v-mFy"), Base64Error);
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> bytes;
    // As 7 is odd, i * 7 modulo 256 passes through every byte value; 769 bytes also leave one
    // over, so padding is needed.
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

}  // namespace
}  // namespace contract
