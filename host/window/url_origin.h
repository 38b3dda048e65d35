#pragma once
// The origin of a web address: its scheme, host and port, the way browsers compare documents.
#include <string>
#include <string_view>

namespace host {

// "scheme://host" or "scheme://host:port" in lower case, the port left out where it is the
// scheme's default (80 for http, 443 for https); empty when `url` has no scheme and host.
std::string UrlOrigin(std::string_view url);

}  // namespace host
