/*
 * Reduces an address to a normalised origin, so that two origins can be compared as plain strings.
 */
#include "host/window/url_origin.h"

#include <algorithm>
#include <cctype>

namespace host {

std::string UrlOrigin(std::string_view url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return "";
    std::string scheme(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    // Without a path, query or fragment the search gives npos, and substr then takes the whole
    // rest.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials before the host are not part of the origin.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) return "";
    std::string hostPort(authority);
    auto lower = [](std::string& text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(scheme);
    lower(hostPort);
    auto colon = hostPort.rfind(':');
    // A ']' after the last colon means the colon lies inside an IPv6 literal: "[::1]" has no port,
    // while "[::1]:443" has one. With scheme https, "User@Host:443" ends as "host", but "Host:80"
    // keeps its port.
    if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
        std::string port = hostPort.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") ||
            port.empty()) {
            hostPort.erase(colon);
        }
    }
    return scheme + "://" + hostPort;
}

}  // namespace host
