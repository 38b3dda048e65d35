/*
 * Pins number parsing, number formatting and case rules that must not depend on the user's locale.
 * Parsing returns an empty optional for text it refuses, so the tables pair each input with either
 * a value or nullopt. Formatting is checked by parsing its result again, which ties the two
 * directions together.
 */
#include "shared/settings/invariant_culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using shared::ParseInvariantInt32;
using shared::ParseInvariantSingle;

TEST(InvariantCulture, Int32AllowsWhiteSpaceAndASign) {
    // 2147483647 and -2147483648 are the ends of the range. 2147483648 is one past it and is
    // refused, neither wrapped nor clamped. White space is accepted around the number but not
    // within it, as "1 2" shows.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"1", 1},
        {" \t7\r\n", 7},
        {"+12", 12},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
        {"1,000", std::nullopt},
        {"--1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseInvariantInt32(text), expected) << '"' << text << '"';
    }
}

TEST(InvariantCulture, SingleAllowsPointExponentAndGroupSeparators) {
    // Commas after the first digit are skipped, so "0,5" reads as 05, which is 5. The size of the
    // whole number decides about overflow, not the exponent alone: 123456789e31 is about 1.2e39
    // and becomes infinity, 1000e-49 is 1e-46 and becomes zero, and 0e999 stays zero. 1e-40 is
    // below the normal floats but still representable, so it is kept.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"0.5", 0.5f},
        {" -0.25 ", -0.25f},
        {"+3", 3.0f},
        {"1,000.5", 1000.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"2.5E-1", 0.25f},
        {"1e+2", 100.0f},
        {"", std::nullopt},
        {"0,5", 5.0f},  // "," groups digits; it is no decimal point
        {",5", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
        // Beyond the float range: infinity; below it: zero; in between, the nearest float.
        {"1e39", std::numeric_limits<float>::infinity()},
        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"1e400", std::numeric_limits<float>::infinity()},
        {"123456789e31", std::numeric_limits<float>::infinity()},
        {"0.001e99999999999999999999", std::numeric_limits<float>::infinity()},
        {"1e-50", 0.0f},
        {"1000e-49", 0.0f},
        {"0.0001e-42", 0.0f},
        {"1e-99999999999999999999", 0.0f},
        {"0e999", 0.0f},
        {"1e-40", 1e-40f},
        {"3.4028235e38", 3.4028235e38f},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseInvariantSingle(text), expected) << '"' << text << '"';
    }
    // Negative zero compares equal to zero, so only the sign bit shows that the minus survived the
    // underflow.
    EXPECT_TRUE(std::signbit(*ParseInvariantSingle("-1e-50")));
    EXPECT_EQ(ParseInvariantSingle("-Infinity"), -std::numeric_limits<float>::infinity());
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(*ParseInvariantSingle("nan")));
}

TEST(InvariantCulture, SingleTextReadsBackAsTheSameNumber) {
    // The comparison is exact, so the text must carry enough digits to identify the float. The
    // list includes the largest float and the smallest normal one.
    for (float value : {0.5f, -0.1f, 1e20f, 3.4028235e38f, 1.17549435e-38f, 0.0f}) {
        const std::string text = shared::FormatInvariantSingle(value);
        EXPECT_EQ(ParseInvariantSingle(text), value) << text;
    }
    EXPECT_EQ(shared::FormatInvariantSingle(0.5f), "0.5");
}

TEST(InvariantCulture, CaseRulesTouchOnlyAsciiLetters) {
    // The B becomes b while the Ä, which is not ASCII, keeps its case.
    EXPECT_EQ(shared::ToLowerInvariant("True-ÄB"), "true-Äb");
    EXPECT_TRUE(shared::EqualsIgnoringCase("TRUE", "true"));
    // The trailing space counts: nothing is trimmed before comparing.
    EXPECT_FALSE(shared::EqualsIgnoringCase("true ", "true"));
}

}  // namespace
