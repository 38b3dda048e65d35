/*
 * Parses and formats numbers and compares words without asking the locale, so the settings file
 * reads the same on any machine. The parsers trim ASCII white space and answer nullopt unless the
 * whole remaining text fits. ParseInvariantSingle rewrites its input into the form std::from_chars
 * takes, and FormatInvariantSingle writes text that it can read back.
 */
#include "shared/invariant_culture.h"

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

}  // namespace

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    // lowerWord must already be lower case; only text is folded, and only its letters A to Z.
    return text.size() == lowerWord.size() && ToLowerInvariant(text) == lowerWord;
}

std::string ToLowerInvariant(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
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
        // Tested after each digit so that value cannot overflow. One past the maximum is let
        // through for -2147483648; without the minus sign the check below refuses it.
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
        // A plus sign is dropped because std::from_chars does not accept a leading one.
        if (text[i] == '-') number += '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    if (EqualsIgnoringCase(rest, "infinity")) {
        return number.empty() ? std::numeric_limits<float>::infinity()
                              : -std::numeric_limits<float>::infinity();
    }
    // A sign before it is accepted and has no effect.
    if (EqualsIgnoringCase(rest, "nan")) return std::numeric_limits<float>::quiet_NaN();

    bool anyDigit = false;
    // Commas after the first digit are skipped wherever they stand: "1,234.5" becomes "1234.5",
    // and "0,5" reads as 5.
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
    // Digits on one side of the point are enough, so ".5" and "5." pass while "." does not.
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
    // Also refuses values too large for a float, such as 1e50.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string FormatInvariantSingle(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float,
    // which fits easily in the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace shared
