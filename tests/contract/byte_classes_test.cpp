#include "contract/byte_classes.h"

#include <gtest/gtest.h>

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
            bytes[k] = round % 2 ? likely[rng() % likely.size()] : static_cast<char>(rng());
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

}  // namespace
}  // namespace contract
