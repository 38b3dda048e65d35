#include "host/window/url_origin.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(UrlOriginTest, SchemeHostAndPortOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://lumo.vorlix.app/app", "https://lumo.vorlix.app"},
        {"https://LUMO.Vorlix.App:443/app?x=1#y", "https://lumo.vorlix.app"},
        {"http://127.0.0.1:8080/app", "http://127.0.0.1:8080"},
        {"http://example.test:80", "http://example.test"},
        {"https://user:pass@lumo.vorlix.app/", "https://lumo.vorlix.app"},
        {"https://lumo.vorlix.app.evil.test/", "https://lumo.vorlix.app.evil.test"},
        {"https://[::1]:9000/x", "https://[::1]:9000"},
        {"about:blank", ""},
        {"", ""},
        {"https:///nohost", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(UrlOrigin(url), origin) << url;
}

}  // namespace
}  // namespace host
