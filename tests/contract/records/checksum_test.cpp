/*
 * Pins the keyed digests to fixed hex strings and checks how a stored checksum is compared with
 * file contents. The digest test runs the one-shot functions and then the incremental Hmac over
 * the same bytes. The matching test builds a record from the one-shot digest and changes one part
 * at a time, so each refusal has a single cause.
 */
#include "contract/records/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace contract {
namespace {

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(ChecksumTest, HmacDigestsMatchPublishedVectors) {
    const Bytes jefe = AsBytes("Jefe");
    const std::string_view data = "what do ya want for nothing?";
    EXPECT_EQ(HmacSha256Hex(jefe, data),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(HmacSha1Hex(jefe, data), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(HmacSha256Hex(Bytes{}, ""),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");

    // The message is split between a text update and a Bytes update; the digest must depend on the
    // joined bytes alone, not on where a piece ends.
    Hmac pieces(HmacAlgorithm::kSha256, jefe);
    pieces.Update("what do ya ");
    pieces.Update(AsBytes("want for nothing?"));
    EXPECT_EQ(pieces.FinishHex(), HmacSha256Hex(jefe, data));
}

TEST(ChecksumTest, FileMatchesOnlyTheExactLowerCaseChecksum) {
    const std::string file = "file bytes\n";
    ChecksumDTO dto{AsBytes("secret"), HmacSha256Hex(AsBytes("secret"), file), "u"};
    EXPECT_TRUE(ChecksumMatches(dto, file));

    std::string upper = *dto.checksum;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ChecksumDTO shouted{dto.key, upper, "u"};
    EXPECT_FALSE(ChecksumMatches(shouted, file));
    EXPECT_TRUE(ChecksumMatches(shouted, file, ChecksumCase::kIgnoreCase));

    EXPECT_FALSE(ChecksumMatches(dto, file + " "));
    EXPECT_FALSE(ChecksumMatches(ChecksumDTO{AsBytes("other"), dto.checksum, "u"}, file));
    EXPECT_FALSE(ChecksumMatches(ChecksumDTO{std::nullopt, dto.checksum, "u"}, file));
    EXPECT_FALSE(ChecksumMatches(ChecksumDTO{dto.key, std::nullopt, "u"}, file));
    // Dropping the first digit leaves 63 of the 64 hex characters, so even a true suffix of the
    // digest is refused.
    EXPECT_FALSE(ChecksumTextMatches(dto.checksum->substr(1), dto, ChecksumCase::kIgnoreCase));
}

}  // namespace
}  // namespace contract
