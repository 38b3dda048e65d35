/*
 * Rounds floats to seven significant digits, either as text or as the float that this text stands
 * for. ShortFloatText works on decimal digits, while ShortFloat takes a quicker arithmetic route
 * and falls back on the text when its double arithmetic cannot be relied on to settle the
 * rounding.
 */
#include "routing/search/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace routing {

std::string ShortFloatText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0 too, so it loses its sign here.
    if (value == 0) return "0";
    // The exact decimal expansion, then 7 digits rounded half away from zero. Written (and read
    // back in ShortFloat) with <charconv>, whose texts never depend on the process's locale.
    char exact[64];
    const char* end =
        std::to_chars(exact, exact + sizeof exact, static_cast<double>(std::fabs(value)),
                      std::chars_format::scientific, 30)
            .ptr;
    const char* e = std::find(static_cast<const char*>(exact), end, 'e');
    std::string digits;
    for (const char* p = exact; p != e; ++p) {
        if (*p != '.') digits.push_back(*p);
    }
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    std::string kept = digits.substr(0, 7);
    // The eighth digit alone decides. 0.01f is really 0.00999999977..., so its seven nines are
    // followed by a 7 and the carry runs off the front, giving 1000000 with the exponent raised
    // from -3 to -2, printed as "0.01".
    if (digits[7] >= '5') {
        int i = 6;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            kept = "1000000";
            ++exponent;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

    std::string text = value < 0 ? "-" : "";
    // The exponent is the one after rounding. 12.5 has digits "125" and exponent 1, giving "12" +
    // "." + "5"; 100 has "1" and exponent 2, so two zeros are appended.
    if (exponent > -5 && exponent < 7) {
        if (exponent < 0) {
            text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + kept;
        } else if (kept.size() <= static_cast<std::size_t>(exponent) + 1) {
            text += kept + std::string(static_cast<std::size_t>(exponent) + 1 - kept.size(), '0');
        } else {
            text += kept.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                    kept.substr(static_cast<std::size_t>(exponent) + 1);
        }
    } else {
        text += kept.substr(0, 1);
        if (kept.size() > 1) text += "." + kept.substr(1);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "E%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        text += suffix;
    }
    return text;
}

float ShortFloat(float value) {
    if (!std::isfinite(value) || value == 0) return value;
    // Fast path: scale to seven integer digits in double and round; values too near a rounding
    // tie for that take the exact path.
    const double magnitude = std::fabs(static_cast<double>(value));
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    double scaled = magnitude * std::pow(10.0, 6 - exponent);
    // log10 and pow can land a hair off near powers of ten; this brings `scaled` back to seven
    // integer digits.
    if (scaled >= 1e7) {
        scaled /= 10;
        ++exponent;
    } else if (scaled < 1e6) {
        scaled *= 10;
        --exponent;
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6) {
        const std::string text = ShortFloatText(value);
        float result = 0;
        std::from_chars(text.data(), text.data() + text.size(), result);
        return result;
    }
    // A carry to 10000000 needs no special case: for 0.01f the text becomes "10000000e-9", which
    // still reads as 0.01.
    const auto digits = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    char text[48] = {};
    char* end = std::to_chars(text, text + 40, digits).ptr;
    *end = 'e';
    end = std::to_chars(end + 1, text + sizeof text, exponent - 6).ptr;
    float result = 0;
    std::from_chars(text, end, result);
    return value < 0 ? -result : result;
}

}  // namespace routing
