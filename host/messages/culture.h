#pragma once
// The user's culture as far as the host needs it: how page and overlay identifiers are
// lower-cased. Lower-casing follows the culture, not a fixed invariant rule: every letter takes
// its Unicode simple lower-case form, and in Turkish and Azerbaijani the capital I lowers to the
// dotless ı (U+0131) and the dotted capital İ (U+0130) to i. Without a culture (no name, "C" or
// "POSIX": the invariant culture) İ stays as it is.
#include <string>
#include <string_view>

namespace host {

class Culture {
public:
    // A culture by its name as the environment spells it ("tr_TR.UTF-8", "tr-TR", "en_US",
    // "C"); the empty name is the invariant culture.
    explicit Culture(std::string name);

    // The culture of the environment: LC_ALL, else LC_CTYPE, else LANG.
    static Culture Current();

    const std::string& Name() const { return name_; }

    // The UTF-8 text lower-cased under this culture's rules. Bytes that are not UTF-8 pass
    // unchanged.
    std::string ToLower(std::string_view text) const;

private:
    std::string name_;
    bool turkic_ = false;
    bool invariant_ = false;
};

}  // namespace host
