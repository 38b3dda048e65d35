#include "engine/routes/route_name_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {
namespace {

// A compiled pattern; each match gets its own match data, so one pattern serves every thread.
class Pattern {
public:
    explicit Pattern(std::string_view pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                                  nullptr));
        if (!code_) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            throw std::logic_error("Bad pattern at " + std::to_string(offset) + ": " +
                                   reinterpret_cast<const char*>(message));
        }
    }

    // The length of the match at the start of `text`, or nothing when the pattern does not match.
    std::optional<std::size_t> MatchLength(std::string_view text) const {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
        if (!data) throw std::bad_alloc();
        const int result = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                       text.size(), 0, 0, data.get(), nullptr);
        if (result == PCRE2_ERROR_NOMATCH) return std::nullopt;
        if (result < 0)
            throw std::runtime_error("Route name match failed with code " + std::to_string(result));
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        return ovector[1] - ovector[0];
    }

private:
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, &pcre2_code_free};
};

const Pattern& NumberFormatRegex() {
    // The letter class: the Cyrillic а to я and А to Я, then the ASCII letters.
    static const std::string letter = "[\\x{430}-\\x{44F}\\x{410}-\\x{42F}a-zA-Z]";
    static const Pattern pattern("^" + letter + "?\\d{1,4}" + letter + "?$");
    return pattern;
}

const Pattern& OrderRegex() {
    static const Pattern pattern("^(\\d+)");
    return pattern;
}

// The length of UTF-8 text in UTF-16 code units; the text is valid UTF-8 here.
std::size_t Utf16Length(std::string_view text) {
    std::size_t length = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) ++length;  // a character starts here
        if (byte >= 0xF0) ++length;           // outside the basic plane: a surrogate pair
    }
    return length;
}

}  // namespace

bool MatchesNumberFormat(std::string_view name) {
    return NumberFormatRegex().MatchLength(name).has_value();
}

bool IsValidRouteName(std::string_view name) {
    if (!MatchesNumberFormat(name) || name.back() == '\n') return false;
    const std::size_t length = Utf16Length(name);
    return length >= 1 && length <= 5;
}

std::string_view LeadingDigits(std::string_view name) {
    const std::optional<std::size_t> length = OrderRegex().MatchLength(name);
    return length ? name.substr(0, *length) : std::string_view();
}

}  // namespace engine
