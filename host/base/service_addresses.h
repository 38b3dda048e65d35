#pragma once
// Where the companion service lives. The program talks to three hosts: the web application
// (with a variant for users in Russia, "ru-" in front of its name), the service's API, and a
// public country lookup. Every class that calls one of them takes its base address in its
// constructor, so that tests can point it at a server of their own.
#include <string>
#include <string_view>

namespace host {

// The hosts the program is built for.
inline constexpr std::string_view kWebAppHost = "lumo.vorlix.app";
inline constexpr std::string_view kApiHost = "api.vorlix.app";
inline constexpr std::string_view kCountryLookupHost = "api.country.is";
// The domain of the session cookie, which the web application and the API share.
inline constexpr std::string_view kCookieDomain = ".vorlix.app";

struct ServiceAddresses {
    std::string Scheme = "https";
    std::string WebAppHost{kWebAppHost};  // a host, or host:port
    std::string ApiHost{kApiHost};
    std::string CountryLookupHost{kCountryLookupHost};
    std::string CookieDomain{kCookieDomain};

    // "https://" + the region prefix ("ru-" or empty) + the web-app host; no trailing slash.
    std::string WebApp(std::string_view regionPrefix) const {
        return Scheme + "://" + std::string(regionPrefix) + WebAppHost;
    }
    std::string Api() const { return Scheme + "://" + ApiHost; }
    std::string CountryLookup() const { return Scheme + "://" + CountryLookupHost; }
};

}  // namespace host
