#include "routing/search/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "tests/support/either_locale.h"

namespace routing {
namespace {

// The float a text stands for, in the C locale's form whatever the process's locale is.
float ReadFloat(const std::string& text) {
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

class FloatText : public test_support::EitherLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, FloatText, ::testing::Bool(), test_support::LocaleName);

TEST_P(FloatText, SevenSignificantDigitsAsTheRoutingLibraryPrintsThem) {
    const std::pair<float, const char*> cases[] = {
        {51.0f, "51"},
        {4.0f, "4"},
        {72.16702f, "72.16702"},
        {1.324017f, "1.324017"},
        {72.1670151f, "72.16702"},
        {-0.5f, "-0.5"},
        {0.0001234f, "0.0001234"},
        {0.00001234f, "1.234E-05"},
        {12345678.0f, "1.234568E+07"},
        {1234567.0f, "1234567"},
        {0.0f, "0"},
        {9999999.5f, "1E+07"},
        {1024.0625f, "1024.063"},  // a tie rounds away from zero
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ShortFloatText(value), text) << value;
    }
}

TEST_P(FloatText, ShortFloatReadsTheTextBack) {
    EXPECT_EQ(ShortFloat(30.0059566f), 30.0059605f);
    EXPECT_EQ(ShortFloat(11.1414881f), 11.14149f);
    EXPECT_EQ(ShortFloat(1024.0625f), 1024.063f);  // a tie: read back from the text
    EXPECT_EQ(ShortFloat(558.40625f), 558.4063f);
    EXPECT_EQ(ShortFloat(-2.5f), -2.5f);
    EXPECT_EQ(ShortFloat(0.0f), 0.0f);
    // The fast path agrees with the text everywhere.
    for (float value = 0.001f; value < 1e6f; value *= 1.0007f) {
        ASSERT_EQ(ShortFloat(value), ReadFloat(ShortFloatText(value))) << value;
    }
}

}  // namespace
}  // namespace routing
