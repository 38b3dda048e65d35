#include "host/messages/culture.h"

#include <cstdint>
#include <cstdlib>
#include <locale>
#include <optional>
#include <stdexcept>

#include "contract/text/utf8.h"

namespace host {
namespace {

constexpr char32_t kCapitalI = U'I';
constexpr char32_t kDottedCapitalI = U'\u0130';
constexpr char32_t kDotlessSmallI = U'\u0131';

// The two-letter language code at the start of a culture name, lower-cased.
std::string LanguageOf(std::string_view name) {
    // Stops at the first separator: "tr_TR.UTF-8" gives "tr" and "C.UTF-8" gives "c". A name
    // without one is taken whole.
    std::string language;
    for (char c : name) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        language += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return language;
}

// The Unicode simple lower-case mapping, as the C library's UTF-8 locale knows it. Only ASCII
// letters change when that locale is missing.
char32_t SimpleLower(char32_t c) {
    // Looked up once, on first use. The locale is static too, because the facet pointer is valid
    // only while a locale holding it lives.
    static const std::ctype<wchar_t>* const kTable = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale kUtf8("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(kUtf8);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }();
    if (c < 0x80 || kTable == nullptr) return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
    return static_cast<char32_t>(kTable->tolower(static_cast<wchar_t>(c)));
}

}  // namespace

Culture::Culture(std::string name) : name_(std::move(name)) {
    // Reads name_, since the parameter has been moved from.
    const std::string language = LanguageOf(name_);
    turkic_ = language == "tr" || language == "az";
    invariant_ = language.empty() || language == "c" || language == "posix";
}

Culture Culture::Current() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty text counts as unset, and the next one is tried.
        if (value != nullptr && *value != '\0') return Culture(value);
    }
    return Culture("");
}

std::string Culture::ToLower(std::string_view text) const {
    std::string lower;
    lower.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A successful decode moves i past the character; on failure one byte is copied as it
        // stands and decoding resumes at the next.
        const std::optional<std::uint32_t> c = contract::DecodeUtf8At(text, i);
        if (!c) {
            lower += text[i++];
            continue;
        }
        if (turkic_ && *c == kCapitalI) {
            contract::AppendUtf8(lower, kDotlessSmallI);
        } else if (turkic_ && *c == kDottedCapitalI) {
            // Two bytes become one here, while a Turkic "I" grows from one to two, so the result's
            // length can differ from the input's.
            lower += 'i';
        } else if (invariant_ && *c == kDottedCapitalI) {
            contract::AppendUtf8(lower, kDottedCapitalI);  // the invariant culture keeps it
        } else {
            contract::AppendUtf8(lower, SimpleLower(*c));
        }
    }
    return lower;
}

}  // namespace host
