#pragma once
// Percent-encoding of address parts: values escaped as URI data, and a query read back as form
// data the way a web server reads it.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Escapes everything but the unreserved characters (letters, digits, "-", ".", "_", "~") as
// "%XX" with upper-case hex, byte by byte of the UTF-8 text.
std::string EscapeUriData(std::string_view text);

// Decodes one form component: "+" reads as a blank, "%XX" as its byte; a "%" that does not
// start two hex digits stays as it is.
std::string DecodeFormComponent(std::string_view text);

// The query of a request target ("/path?a=1&b=2", or the query alone after "?") read as form
// data: "&"-separated pairs split at their first "=", both sides decoded. Pairs without a name
// are skipped. A name given more than once holds its values joined by ",", in their order.
class FormQuery {
public:
    static FormQuery FromTarget(std::string_view target);

    // The value of `name` (names compare exactly), or nothing when the query lacks it.
    std::optional<std::string> Value(const std::string& name) const;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace host
