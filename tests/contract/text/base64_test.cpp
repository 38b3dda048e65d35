/*
 * Checks base64 in three forms: strict decoding of a whole text, a variant that skips white space,
 * and a source that decodes while it pulls text from another source. The strict form is tested
 * against known pairs, and the streamed form against the white space variant, for its bytes as
 * well as for its error messages.
 */
#include "contract/text/base64.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace contract {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    // The plain texts of 0 to 6 bytes go through each padding length. The last entry splits into
    // the six-bit values 62, 63, 62, 63, which reaches the two signs + and /.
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
    // White space is refused here even at the end, as are the signs - and _. Both functions get
    // each text, since one reports the error by throwing and the other by an empty optional.
    for (const char* text : {"Zg=", "Zg", "Zg=a", "Z===", "====", "Zm9v YmFy", "Zm9vYmFy\n", "Zm9-",
                             "Zm9_", "Zg==Zg==", "Zm=v", "Zm9\x80"}) {
        EXPECT_THROW(DecodeBase64(text), Base64Error) << text;
        EXPECT_FALSE(TryDecodeBase64(text).has_value()) << text;
    }
}

TEST(Base64Test, FileVariantDropsWhiteSpaceOnly) {
    EXPECT_EQ(DecodeBase64ToStringIgnoringWhiteSpace("Zm9v\r\nYmFy\n"), "foobar");
    // White space is dropped before the padding is judged, so the two = signs may stand apart.
    EXPECT_EQ(DecodeBase64ToStringIgnoringWhiteSpace(" Zg = = "), "f");
    EXPECT_THROW(DecodeBase64ToStringIgnoringWhiteSpace("Zm9v-mFy"), Base64Error);
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> bytes;
    // Since 7 and 256 share no factor, each run of 256 steps yields every byte value once. As 256
    // leaves 1 when divided by 3, the three runs put each value at all three places of a
    // three-byte group. The additional byte makes 769, so the text ends in padding.
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

// What decoding comes to: the bytes, or the error's message.
std::string Outcome(const std::function<std::string()>& decode) {
    // The prefixes keep decoded bytes from being taken for an equal error message. Other
    // exceptions pass through and fail the test.
    try {
        return "bytes: " + decode();
    } catch (const Base64Error& error) {
        return std::string("error: ") + error.what();
    }
}

// Text flows from the string source through the decoder into room, until a read of size 0 marks
// the end.
std::string DecodeInPieces(std::string_view text, std::size_t pieceSize) {
    StringTextSource pieces(text, pieceSize);
    Base64DecodingSource source(pieces);
    std::string bytes;
    char room[TextSource::kMinCapacity];
    while (std::size_t size = source.Read(room, sizeof room)) bytes.append(room, size);
    return bytes;
}

TEST(Base64Test, TextInPiecesDecodesAsTheWholeText) {
    // 1004 bytes leave 2 over after groups of three, so this text ends in one = sign, and anything
    // appended to it follows padding.
    const std::string longText = EncodeBase64(std::string(1000, '\x5a') + "tail");
    const std::string brokenLines = "Zm9v\r\nYm\nFy \t" + longText.substr(0, 76) + "\n";
    for (const std::string& text : {std::string(),
                                    std::string(" \n"),
                                    std::string("Zg=="),
                                    std::string("Zm8="),
                                    std::string("Zm9vYmFy"),
                                    std::string(" Zg = = "),
                                    std::string("Zm9v\r\nYmFy\n"),
                                    longText,
                                    brokenLines,
                                    std::string("Zg="),
                                    std::string("Zm9vY"),
                                    std::string("Zg==Zg=="),
                                    std::string("Zm=v"),
                                    std::string("Zm9v-mFy"),
                                    std::string("Zm9v\x80mFy"),
                                    std::string("Zm9v\x01mFy"),
                                    std::string("Z==="),
                                    longText + "====",
                                    "====" + longText,
                                    longText.substr(0, 500) + "*" + longText.substr(501)}) {
        const std::string whole =
            Outcome([&] { return DecodeBase64ToStringIgnoringWhiteSpace(text); });
        // Sizes such as 1, 3 and 5 split four-letter groups between pieces, so the decoder must
        // carry a partial group over. 4096 is longer than any text here and hands it over at once.
        for (std::size_t piece : {1, 2, 3, 5, 64, 4096}) {
            EXPECT_EQ(Outcome([&] { return DecodeInPieces(text, piece); }), whole)
                << text << " in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace contract
