#pragma once
// The two patterns over route names, matched on the name's UTF-8 text with Unicode character
// classes: a decimal digit is any Unicode decimal digit (Arabic-Indic, Devanagari, full-width
// ... as well as 0 to 9), and a letter is one of A to Z, a to z or the Cyrillic А to я
// (U+0410 to U+044F; Ё and ё are not among them). Matching is case-sensitive. Both patterns are
// compiled once, on first use, and may be used from any thread.
#include <string_view>

namespace engine {

// The route-name pattern "^[а-яА-Яa-zA-Z]?\d{1,4}[а-яА-Яa-zA-Z]?$": an optional letter, one to
// four decimal digits, an optional letter. As "$" also matches just before a line feed that
// ends the text, a name ending in a line feed matches too.
bool MatchesNumberFormat(std::string_view name);

// The rule a route's name must meet to be saved: 1 to 5 characters long (counted in UTF-16
// code units, as the page counts them), matching the route-name pattern, and not ending in a
// line feed (which the pattern lets through but which is no name for a file).
bool IsValidRouteName(std::string_view name);

// The leading-number pattern "^(\d+)": the run of decimal digits at the start of the name,
// empty when the name does not start with one. Text that is not UTF-8 ends the run.
std::string_view LeadingDigits(std::string_view name);

}  // namespace engine
