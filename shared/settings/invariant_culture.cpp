/*
 * Turns setting texts into integers and floats and floats back into text, without consulting the
 * system locale. Both parsers trim white space first and give none for malformed text. The float
 * parser rebuilds its input as a plain number, free of "+" signs in front and group commas, and
 * hands that to std::from_chars; MagnitudeAtLeastOne settles the results that do not fit a float.
 */
#include "shared/settings/invariant_culture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace shared {
namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Whether a number written as [-]digits[.digits][e[+|-]digits] is at least 1 in magnitude (or
// zero): the power of ten of its first significant digit is not negative.
bool MagnitudeAtLeastOne(std::string_view number) {
    // Traced for "0.00012e3": the point is at 1 and the first significant digit at 5, so the power
    // is -4, and the exponent raises it to -1, which is below one. For "123.4e2" it is 2 + 2 = 4.
    if (!number.empty() && number.front() == '-') number.remove_prefix(1);
    const std::size_t e = number.find('e');
    const std::string_view mantissa = number.substr(0, e);
    // Without a point, find gives npos, and the minimum places the point after the last digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return true;  // zero
    std::int64_t power = first < point ? static_cast<std::int64_t>(point - first) - 1
                                       : -static_cast<std::int64_t>(first - point);
    if (e != std::string_view::npos) {
        std::string_view exponent = number.substr(e + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
            exponent.remove_prefix(1);
        }
        std::int64_t value = 0;
        // Capping at every digit keeps a very long exponent from overflowing.
        for (char c : exponent) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1 << 20);
        power += negative ? -value : value;
    }
    return power >= 0;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    // A `lowerWord` containing a capital never matches, because only `text` is lowered.
    return text.size() == lowerWord.size() && ToLowerInvariant(text) == lowerWord;
}

std::string ToLowerInvariant(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Bytes outside A to Z stay as they are, so UTF-8 sequences remain intact and the length
        // is unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::optional<std::int32_t> ParseInvariantInt32(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // One above the maximum is let through here because -2147483648 needs it; the check after
        // the sign is applied refuses it for a positive number. Testing at each digit also keeps
        // the 64-bit value from overflowing.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<float> ParseInvariantSingle(std::string_view text) {
    text = Trim(text);
    std::string number;  // sign, digits, point and exponent without group separators
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A leading "+" is dropped because std::from_chars does not accept one.
        if (text[i] == '-') number += '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    if (EqualsIgnoringCase(rest, "infinity")) {
        return number.empty() ? std::numeric_limits<float>::infinity()
                              : -std::numeric_limits<float>::infinity();
    }
    if (EqualsIgnoringCase(rest, "nan")) return std::numeric_limits<float>::quiet_NaN();

    bool anyDigit = false;
    // Commas are skipped once a digit has been seen, and group sizes are not checked: "1,2,,3"
    // reads as 123, while ",5" is refused.
    for (; i < text.size() && (IsDigit(text[i]) || (text[i] == ',' && anyDigit)); ++i) {
        if (text[i] != ',') {
            number += text[i];
            anyDigit = true;
        }
    }
    if (i < text.size() && text[i] == '.') {
        number += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            number += text[i];
            anyDigit = true;
        }
    }
    // Digits on one side of the point are enough, so "5." and ".5" pass and "." does not.
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
        const std::size_t exponentStart = i;
        for (; i < text.size() && IsDigit(text[i]); ++i) number += text[i];
        if (i == exponentStart) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    float value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (end != number.data() + number.size()) return std::nullopt;
    // from_chars leaves `value` untouched here, so the result is chosen from the text: "1e50"
    // gives infinity, "-1e-60" gives negative zero.
    if (error == std::errc::result_out_of_range) {
        // Beyond the float range a number reads as infinity, below it as zero, sign kept.
        const bool negative = number.front() == '-';
        const float limit =
            MagnitudeAtLeastOne(number) ? std::numeric_limits<float>::infinity() : 0.0f;
        return negative ? -limit : limit;
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

std::string FormatInvariantSingle(float value) {
    // std::to_chars would write "nan" and "inf"; these words are ones that ParseInvariantSingle
    // reads back.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace shared
