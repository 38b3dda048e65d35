/*
 * Checks the short text of a float and the float that this text reads back as, which can differ
 * from the first because only seven significant digits are kept.
 */
#include "routing/float_text.h"

#include <gtest/gtest.h>

namespace routing {
namespace {

TEST(FloatText, SevenSignificantDigitsAsTheRoutingLibraryPrintsThem) {
    // 9999999.5f is already 10000000 as a float, which needs eight digits and so gets an exponent,
    // while 1234567 fits in seven.
    const std::pair<float, const char*> cases[] = {
        {51.0f, "51"},           {4.0f, "4"},           {72.16702f, "72.16702"}, {1.324017f, "1.324017"},
        {72.1670151f, "72.16702"}, {-0.5f, "-0.5"},     {0.0001234f, "0.0001234"}, {0.00001234f, "1.234E-05"},
        {12345678.0f, "1.234568E+07"}, {1234567.0f, "1234567"}, {0.0f, "0"}, {9999999.5f, "1E+07"},
        {1024.0625f, "1024.063"},  // a tie rounds away from zero
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ShortFloatText(value), text) << value;
    }
}

TEST(FloatText, ShortFloatReadsTheTextBack) {
    // The text is 30.00596, and the float nearest to it is 30.0059605.
    EXPECT_EQ(ShortFloat(30.0059566f), 30.0059605f);
    EXPECT_EQ(ShortFloat(11.1414881f), 11.14149f);
    EXPECT_EQ(ShortFloat(1024.0625f), 1024.063f);
    EXPECT_EQ(ShortFloat(-2.5f), -2.5f);
    EXPECT_EQ(ShortFloat(0.0f), 0.0f);
    // The fast path agrees with the text everywhere.
    for (float value = 0.001f; value < 1e6f; value *= 1.0007f) {
        ASSERT_EQ(ShortFloat(value), std::strtof(ShortFloatText(value).c_str(), nullptr)) << value;
    }
}

}  // namespace
}  // namespace routing
