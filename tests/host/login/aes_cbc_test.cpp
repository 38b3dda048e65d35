/*
 * Checks AES-CBC encryption and decryption against a published vector, by round trips, and on
 * input that must be refused. The helpers turn hex and plain text into byte vectors, and the tests
 * share one fixed initialization vector, so results are the same on each run. Refusals are
 * expected as host::AesError, not as an empty result.
 */
#include "host/login/aes_cbc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // Takes two digits at a time, so "0a1" gives the single byte 0x0A and the odd last digit is
    // dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

const Bytes kIv = FromHex("000102030405060708090a0b0c0d0e0f");

TEST(AesCbc, MatchesTheStandardsTestVectorAndPadsAFullBlock) {
    // The first block of the CBC-AES128 example of NIST SP 800-38A; a whole block of
    // plaintext gains a whole block of padding.
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
    const Bytes cipher = host::EncryptAesCbc(key, kIv, plain);
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16),
              FromHex("7649abac8119b246cee98e9b12e9197d"));
    EXPECT_EQ(host::DecryptAesCbc(key, kIv, cipher), plain);
}

TEST(AesCbc, RoundTripsWithEveryKeySizeAndAnyLength) {
    for (std::size_t keySize : {16u, 24u, 32u}) {
        const Bytes key(keySize, 0x5A);
        // The lengths sit around the 16-byte block: 15 leaves room for one padding byte, while 0
        // and 16 need a whole block of it.
        for (const std::string& text : {std::string(), std::string("x"), std::string(15, 'a'),
                                        std::string(16, 'b'), std::string(100, 'c')}) {
            const Bytes cipher = host::EncryptAesCbc(key, kIv, Text(text));
            EXPECT_EQ(cipher.size() % 16, 0u);
            EXPECT_EQ(host::DecryptAesCbc(key, kIv, cipher), Text(text))
                << keySize << " " << text.size();
        }
    }
}

TEST(AesCbc, RefusesWrongKeysVectorsAndCiphertext) {
    const Bytes key(16, 1);
    const Bytes good = host::EncryptAesCbc(key, kIv, Text("secret code"));
    // Key, vector and text are fixed, so the garbled block never varies. With random ones, about
    // one block in 256 would end in 01, which is valid padding.
    Bytes badPadding = good;
    badPadding.back() ^= 0x01;  // last block garbles into padding that does not check
    const Bytes otherKey(16, 2);

    EXPECT_THROW(host::DecryptAesCbc(Bytes(15, 1), kIv, good), host::AesError);
    EXPECT_THROW(host::DecryptAesCbc(Bytes(33, 1), kIv, good), host::AesError);
    EXPECT_THROW(host::DecryptAesCbc(key, Bytes(8, 0), good), host::AesError);
    EXPECT_THROW(host::DecryptAesCbc(key, kIv, Bytes()), host::AesError);
    // The 11 characters pad to one block of 16 bytes; without its last byte the length is no
    // multiple of 16.
    EXPECT_THROW(host::DecryptAesCbc(key, kIv, Bytes(good.begin(), good.end() - 1)),
                 host::AesError);
    EXPECT_THROW(host::DecryptAesCbc(key, kIv, badPadding), host::AesError);
    // Under another key the text either fails its padding or comes out as something else.
    try {
        EXPECT_NE(host::DecryptAesCbc(otherKey, kIv, good), Text("secret code"));
    } catch (const host::AesError&) {
    }
}

}  // namespace
