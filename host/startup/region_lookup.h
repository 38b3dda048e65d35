#pragma once
// Where the user is: a public IP-to-country lookup decides whether the program uses the
// service's region "ru" (its own web-app host and the region's update packages) or none. The
// answer is kept in the `region` setting, which stays the fallback when a lookup fails.
#include <functional>
#include <memory>
#include <string>

#include "platform/network/http_client.h"
#include "shared/services/ilogger.h"
#include "shared/settings/app_config.h"

namespace host {

class RegionLookup {
public:
    struct Dependencies {
        // The lookup's address without a trailing "/", such as "https://api.country.is".
        std::string countryLookupAddress;
        // A new client with default settings for each lookup.
        std::function<std::unique_ptr<platform::IHttpClient>()> makeClient;
        std::shared_ptr<shared::AppConfig> config;
        // The main window's log.
        std::shared_ptr<shared::ILog> log;
    };

    explicit RegionLookup(Dependencies dependencies);

    // Asks the lookup and stores "ru" (country "RU", or the lookup's 408) or the empty text; a
    // lookup that fails or answers null keeps a stored "ru" and otherwise stores the empty
    // text. Answers the stored value ("" when it could not be stored at all). Never throws.
    // Blocks; call it off the UI thread.
    std::string FindRegion();

private:
    // The end of a lookup without an answer: a stored "ru" stays, anything else becomes "".
    void KeepRuOrClear();
    void Store(const std::string& region);

    Dependencies deps_;
};

}  // namespace host
