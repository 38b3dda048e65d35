/*
 * Escapes text byte by byte for use in an address, and reads a request target's query back into a
 * map of names to values. FormQuery::FromTarget cuts the query into pairs first and decodes each
 * side afterwards, so an escaped "&" or "=" stays part of its name or value. Value then looks up
 * names in their decoded form.
 */
#include "host/login/url_encoding.h"

#include "contract/text/hex.h"

namespace host {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string EscapeUriData(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // A plain char may be signed, and a negative value would index before kHex; byte 0xE9
        // gives indexes 14 and 9, so "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

std::string DecodeFormComponent(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && contract::HexDigitValue(text[i + 1]) >= 0 &&
                   contract::HexDigitValue(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the byte "/".
            decoded.push_back(static_cast<char>(contract::HexDigitValue(text[i + 1]) * 16 +
                                                contract::HexDigitValue(text[i + 2])));
            // Together with the loop's ++i this passes all three characters, so a decoded "%" is
            // not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

FormQuery FormQuery::FromTarget(std::string_view target) {
    FormQuery query;
    const auto mark = target.find('?');
    std::string_view rest =
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    // A fragment never belongs to the query.
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        const auto equals = pair.find('=');
        const std::string name = DecodeFormComponent(pair.substr(0, equals));
        // Also drops the empty pair that "&&" leaves.
        if (name.empty()) continue;
        const std::string value = equals == std::string_view::npos
                                      ? std::string()
                                      : DecodeFormComponent(pair.substr(equals + 1));
        // "a=1&a=2" ends as "1,2"; a bare "a" counts as an empty value, so "a&a=2" ends as ",2".
        auto [slot, added] = query.values_.try_emplace(name, value);
        if (!added) slot->second += "," + value;
    }
    return query;
}

std::optional<std::string> FormQuery::Value(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace host
