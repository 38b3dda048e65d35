#pragma once
// Text rules of the invariant culture, which the settings file follows: ASCII case, and numbers
// written with the digits, "." and "-".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

// Whether `text` equals `lowerWord` (given in lower case) when case is ignored.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord);

// The text with the letters A to Z lowered.
std::string ToLowerInvariant(std::string_view text);

// A 32-bit integer: optional white space around an optional sign and decimal digits. None when
// the text is not such a number or does not fit.
std::optional<std::int32_t> ParseInvariantInt32(std::string_view text);

// A single-precision number: optional white space around an optional sign, digits with ","
// group separators, an optional decimal point and fraction, an optional exponent; or Infinity
// and NaN. None when the text is not such a number or lies outside the float range.
std::optional<float> ParseInvariantSingle(std::string_view text);

// The shortest text that reads back as the same float, such as "0.5" or "1e+20".
std::string FormatInvariantSingle(float value);

}  // namespace shared
