/*
 * Folds A to Z to lower case one byte at a time and builds equality and suffix tests on that, so
 * the locale plays no part and other bytes, such as those of UTF-8 letters, must match exactly.
 */
#pragma once
// Case-insensitive comparisons of the ASCII letters in names (program names, registry names).
#include <algorithm>
#include <string>
#include <string_view>

namespace platform::linux_detail {

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

inline std::string AsciiLower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) { return AsciiLower(c); });
    return lowered;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

inline bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    // The size test must come first: for "a" and ".exe" the unsigned 1 - 4 would wrap to a huge
    // position and substr would throw.
    return text.size() >= suffix.size() &&
           EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace platform::linux_detail
