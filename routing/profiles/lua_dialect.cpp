/*
 * Copies the script and scans it once, jumping over comments, quoted strings and long brackets so
 * that only `!=` in code is touched. The two bracket helpers find where such a stretch begins and
 * ends. The copy keeps its length, so line numbers in Lua's messages still match the script.
 */
#include "routing/profiles/lua_dialect.h"

namespace routing {

namespace {

// Length of the opening long bracket at `i` ("[[", "[=[", ...) and its level, or 0.
std::size_t LongBracket(std::string_view s, std::size_t i, std::size_t& level) {
    if (i >= s.size() || s[i] != '[') return 0;
    std::size_t j = i + 1;
    while (j < s.size() && s[j] == '=') ++j;
    if (j < s.size() && s[j] == '[') {
        // For "[==[" at i = 0, j stops at 3, giving level 2 and length 4.
        level = j - i - 1;
        return j - i + 1;
    }
    return 0;
}

// Index just past the closing long bracket of `level` searched from `i`, or the end.
std::size_t SkipLongBracket(std::string_view s, std::size_t i, std::size_t level) {
    const std::string close = "]" + std::string(level, '=') + "]";
    const std::size_t end = s.find(close, i);
    return end == std::string_view::npos ? s.size() : end + close.size();
}

}  // namespace

std::string TranslateNotEquals(std::string_view s) {
    std::string out(s);
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        std::size_t level = 0;
        // Comments are tested before brackets, since the bracket in "--[[" belongs to the comment.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            if (const std::size_t open = LongBracket(s, i + 2, level)) {
                i = SkipLongBracket(s, i + 2 + open, level);
            } else {
                const std::size_t end = s.find('\n', i);
                i = end == std::string_view::npos ? s.size() : end + 1;
            }
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < s.size() && s[i] != c && s[i] != '\n') {
                // An escape takes two characters, so an escaped quote does not end the string.
                i += s[i] == '\\' ? 2 : 1;
            }
            ++i;
        } else if (const std::size_t open = LongBracket(s, i, level)) {
            i = SkipLongBracket(s, i + open, level);
        } else {
            if (c == '!' && i + 1 < s.size() && s[i + 1] == '=') {
                out[i] = '~';
            }
            ++i;
        }
    }
    return out;
}

}  // namespace routing
