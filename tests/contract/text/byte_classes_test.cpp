/*
 * Compares fast byte classification with a plain loop over the same bytes, on random input from
 * fixed seeds so that a failure can be repeated. Results are bit masks, one bit per byte for
 * blocks of sixteen and the top bit of each byte for eight-byte words.
 */
#include "contract/text/byte_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace contract {
namespace {

// Both ways of classifying agree with a byte-by-byte look, on text made mostly of the bytes that
// matter (digits, commas and their neighbours) and on arbitrary bytes.
TEST(ByteClassesTest, MarksCommasDigitsAndZerosOfSixteenBytes) {
    std::mt19937 rng(5);
    const std::string likely = "0123456789,./:+-e ]\x80\xff";
    for (int round = 0; round < 20'000; ++round) {
        char bytes[16];
        ByteClasses expected;
        for (int k = 0; k < 16; ++k) {
            // Odd rounds pick from the likely bytes, even rounds take any value.
            bytes[k] = round % 2 ? likely[rng() % likely.size()] : static_cast<char>(rng());
            // Bit k stands for byte k. A '0' sets its bit in digits and in zeros.
            if (bytes[k] == ',') expected.commas |= 1u << k;
            if (bytes[k] >= '0' && bytes[k] <= '9') expected.digits |= 1u << k;
            if (bytes[k] == '0') expected.zeros |= 1u << k;
        }
        const ByteClasses fast = ClassifyBytes(bytes);
        const ByteClasses portable = detail::ClassifyBytesPortable(bytes);
        ASSERT_EQ(fast.commas, expected.commas);
        ASSERT_EQ(fast.digits, expected.digits);
        ASSERT_EQ(portable.commas, expected.commas);
        ASSERT_EQ(portable.digits, expected.digits);
        ASSERT_EQ(fast.zeros, expected.zeros);
        ASSERT_EQ(portable.zeros, expected.zeros);
    }
}

TEST(ByteClassesTest, MarksControlAndNonAsciiBytes) {
    std::mt19937 rng(9);
    for (int round = 0; round < 20'000; ++round) {
        std::uint64_t chunk = 0;
        std::uint64_t expected = 0;
        for (int k = 0; k < 8; ++k) {
            // Odd rounds stay within 0x18 to 0x27, on both sides of the limit at 0x20.
            const auto byte = static_cast<std::uint8_t>(round % 2 ? 0x18 + rng() % 16 : rng());
            chunk |= std::uint64_t{byte} << (8 * k);
            if (byte < 0x20 || byte >= 0x80) expected |= std::uint64_t{0x80} << (8 * k);
        }
        // Comparing the whole word also catches a mark that spills into a neighbouring byte. A
        // lone 0x1f at k = 1 adds 0x8000.
        ASSERT_EQ(detail::ControlOrNonAsciiBytes(chunk), expected) << std::hex << chunk;
    }
}

}  // namespace
}  // namespace contract
