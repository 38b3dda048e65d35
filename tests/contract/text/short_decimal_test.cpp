/*
 * Checks a quick number reader that may decline by returning a null pointer, but must match
 * std::from_chars exactly when it answers. Fixed tables pin which texts it takes and which it
 * leaves alone, then random texts are run through both readers. The random test also counts the
 * answers, because a reader that declined everything would pass each comparison.
 */
#include "contract/text/short_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <system_error>

namespace contract {
namespace {

// Whenever the short path answers, it must answer what std::from_chars answers, bit for bit, and
// end where the number ends.
template <class Float>
void ExpectSameAsFromChars(const std::string& text, int& answered) {
    Float fast{};
    const char* end = ReadShortDecimal(text.data(), text.data() + text.size(), fast);
    // Declining is allowed, so it is neither compared nor counted.
    if (end == nullptr) return;
    ++answered;
    Float exact{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), exact);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(end, ptr) << text;
    // Comparing bits tells -0 from 0, which == would treat as equal. The two branches pick the
    // integer type of the same width.
    if constexpr (sizeof(Float) == 4) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(exact)) << text;
    } else {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(exact)) << text;
    }
}

template <class Float>
void ExpectSameAsFromChars(const std::string& text) {
    // For callers that do not need the count.
    int answered = 0;
    ExpectSameAsFromChars<Float>(text, answered);
}

std::string Formatted(const char* format, double value) {
    // The longest text asked for here has about 8 digits, a point and 12 decimals, well within the
    // buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

TEST(ShortDecimalTest, ReadsPlainNumbersAndTheirEnd) {
    const std::pair<const char*, double> cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"0.5", 0.5},
        {"1234.5677", 1234.5677},
        {"-2.5E+3", -2500},
        {"1e22", 1e22},
        {"9007199254740992", 9007199254740992.0},
        {"0.012345678", 0.012345678},
        {"12.5,", 12.5},
        {"7}", 7},
        {"3.25e-2]", 0.0325},
    };
    for (const auto& [text, expected] : cases) {
        std::string number(text);
        // Starting from 1 shows that a result of 0 was really written.
        double value = 1;
        const char* end = ReadShortDecimal(number.data(), number.data() + number.size(), value);
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(value, expected) << text;
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
        // The number stops at the first delimiter: for "12.5," the length is 4, and the end must
        // point at the comma.
        const std::size_t length = number.find_first_of(",}]");
        EXPECT_EQ(end, number.data() + (length == std::string::npos ? number.size() : length));
        ExpectSameAsFromChars<float>(number);
        ExpectSameAsFromChars<double>(number);
    }
}

TEST(ShortDecimalTest, LeavesEverythingElseToTheFullConversion) {
    // Some entries sit one step past a number that the table above accepts: 9007199254740992 is
    // 2^53 and is read, the next integer is not, and likewise 1e22 is read but 1e23 is not.
    const char* cases[] = {
        // not numbers of JSON: the careful reader refuses them with its own message
        "",
        "-",
        "+1",
        ".5",
        "1.",
        "1.e5",
        "1e",
        "1e+",
        "05",
        "-05",
        "00.5",
        "x",
        // too long, too far, or beyond the exact range
        "12345678901234567890",
        "0.12345678901234567890",
        "9007199254740993",
        "1e23",
        "1e-23",
        "1.5e00001",
        "1e400",
        "4.9e-324",
        // exactly halfway between two floats: rounding twice could go the wrong way
        "16777217",
        "0.5000000298023223876953125",
    };
    for (const char* text : cases) {
        std::string number(text);
        float single = 1;
        double dbl = 1;
        const char* end = number.data() + number.size();
        // 16777217 is 2^24 + 1. A double holds it exactly, but it lies midway between the floats
        // 16777216 and 16777218, so only the float reader declines.
        if (number == "16777217") {
            EXPECT_NE(ReadShortDecimal(number.data(), end, dbl), nullptr);  // exact as a double
        } else {
            EXPECT_EQ(ReadShortDecimal(number.data(), end, dbl), nullptr) << text;
            // A declined text must leave the output at its old value.
            EXPECT_EQ(dbl, 1) << text;
        }
        EXPECT_EQ(ReadShortDecimal(number.data(), end, single), nullptr) << text;
        EXPECT_EQ(single, 1) << text;
    }
}

TEST(ShortDecimalTest, AgreesWithFromCharsOnRandomNumbers) {
    std::mt19937_64 rng(2024);
    int answered = 0;
    auto digits = [&](int count) {
        std::string text;
        for (int k = 0; k < count; ++k) text.push_back(static_cast<char>('0' + rng() % 10));
        // A leading zero before further digits is not a JSON number and would be declined, so it
        // is replaced. A single 0 stays.
        if (text.size() > 1 && text[0] == '0') text[0] = static_cast<char>('1' + rng() % 9);
        return text;
    };
    for (int round = 0; round < 100'000; ++round) {
        std::string text = rng() % 4 == 0 ? "-" : "";
        text += digits(1 + static_cast<int>(rng() % 12));
        if (rng() % 4 != 0) {
            std::string fraction;
            for (int k = 0, n = 1 + static_cast<int>(rng() % 14); k < n; ++k) {
                fraction.push_back(static_cast<char>('0' + rng() % 10));
            }
            text += "." + fraction;
        }
        if (rng() % 3 == 0) {
            text += rng() % 2 ? "e" : "E";
            // Exponents run from -30 to 30, past both ends of what the quick reader takes.
            const int exponent = static_cast<int>(rng() % 61) - 30;
            // std::to_string writes no plus sign, so it is added here, and only before a value
            // without a minus.
            if (exponent >= 0 && rng() % 2) text += '+';
            text += std::to_string(exponent);
        }
        ExpectSameAsFromChars<float>(text, answered);
        ExpectSameAsFromChars<double>(text, answered);
    }
    // Shortest texts of random values, and decimals next to the midpoints between two floats.
    std::uniform_real_distribution<double> unit(0, 1);
    // Each round tries 17 texts: two shortest forms, then five formats for each of three values at
    // or beside a midpoint.
    for (int round = 0; round < 50'000; ++round) {
        const double magnitude = std::pow(10.0, static_cast<int>(rng() % 16) - 8);
        const auto single = static_cast<float>(unit(rng) * magnitude);
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, single);
        ExpectSameAsFromChars<float>(std::string(buffer, result.ptr), answered);
        // The buffer can be reused because the first text was already copied into a string.
        result = std::to_chars(buffer, buffer + sizeof buffer, unit(rng) * magnitude);
        ExpectSameAsFromChars<double>(std::string(buffer, result.ptr), answered);

        // Two neighbouring floats and their midpoint fit into a double without rounding, so this
        // is the exact halfway value.
        const double midpoint =
            (static_cast<double>(single) +
             static_cast<double>(std::nextafter(single, std::numeric_limits<float>::infinity()))) /
            2;
        for (const char* format : {"%.15g", "%.16g", "%.17g", "%.9f", "%.12f"}) {
            ExpectSameAsFromChars<float>(Formatted(format, midpoint), answered);
            // One double step to either side of the midpoint the correct float is decided by the
            // last bits, where rounding first to double and then to float could go wrong. The
            // bounds 0 and 2e9 only give the direction.
            ExpectSameAsFromChars<float>(Formatted(format, std::nextafter(midpoint, 0.0)),
                                         answered);
            ExpectSameAsFromChars<float>(Formatted(format, std::nextafter(midpoint, 2e9)),
                                         answered);
        }
    }
    // The path must actually serve most of these, or the comparison proves little.
    EXPECT_GT(answered, 250'000);
}

}  // namespace
}  // namespace contract
