/*
 * Turns speed text into km/h by trying readings in turn: a bare number, a number with a km/h unit,
 * then mph, then knots. Each attempt must account for the whole text apart from outer white space,
 * so a leftover character passes it on to the next reading and in the end to nullopt.
 */
#include "routing/profiles/speed_parser.h"

#include <cctype>
#include <charconv>
#include <string>

namespace routing {

namespace {

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<float> ParseFloat(std::string_view s) {
    float value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first character it cannot use, so "50 mph" fails here although 50
    // was read.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// "<digits>[.<digits>]" followed by one of `units` (or by nothing when `unitOptional`), with
// white space anywhere between; case is ignored.
std::optional<float> ParseWithUnit(std::string_view s,
                                   std::initializer_list<std::string_view> units,
                                   bool unitOptional) {
    s = Trim(s);
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == 0) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    const auto number = ParseFloat(s.substr(0, i));
    std::string rest(Trim(s.substr(i)));
    for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (rest.empty() && unitOptional) return number;
    for (const std::string_view unit : units) {
        if (rest == unit) return number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<float> ParseSpeed(std::string_view text) {
    // The emptiness test comes first because front() needs a character. The digit test looks at
    // the untrimmed text, so a leading space or sign gives nullopt.
    if (Trim(text).empty() || !IsDigit(text.front()) || text.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    if (const auto plain = ParseFloat(Trim(text))) return plain;
    if (const auto kmh = ParseWithUnit(text, {"km/h", "kmh", "kph", "kmph"}, true)) return kmh;
    // For "50 mph" this gives 50 * 1.60934 = 80.467.
    if (const auto mph = ParseWithUnit(text, {"mph"}, false)) return *mph * 1.60934f;
    if (const auto knots = ParseWithUnit(text, {"knots"}, false)) return *knots * 1.852f;
    return std::nullopt;
}

}  // namespace routing
