/*
 * Turns the reply of a country lookup into the stored region setting, writing either "ru" or the
 * empty text. A usable answer overwrites the setting and a 408 reply sets "ru"; the other outcomes
 * keep a stored "ru" and clear anything else. FindRegion reads its result back from the setting,
 * so the setting has to be written before the applied region is logged or returned.
 */
#include "host/startup/region_lookup.h"

#include <exception>

#include "contract/json/json.h"
#include "contract/records/service_records.h"
#include "host/startup/http_status_name.h"

namespace host {

namespace {

constexpr int kRequestTimeout = 408;

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

RegionLookup::RegionLookup(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::string RegionLookup::FindRegion() {
    try {
        auto client = deps_.makeClient();
        const auto response = client->Get(deps_.countryLookupAddress + "/");
        if (IsSuccess(response.Status)) {
            const auto answer = contract::FromJson<contract::ApiCountryIsDTO>(response.Body);
            if (answer) {
                // Only the exact text "RU" selects the region: "DE" and a null country both store
                // the empty text.
                const std::string country = answer->country.value_or("");
                Store(country == "RU" ? "ru" : "");
                deps_.log->LogInformation("Region received: " + country);
                deps_.log->LogInformation("Region applied: " +
                                          deps_.config->Windows.Region.Value().value_or(""));
            } else if (deps_.config->Windows.Region.Value() == "ru") {
                deps_.log->LogInformation("Region applied: ru");
            } else {
                Store("");
                deps_.log->LogInformation("Region received: ");
                deps_.log->LogInformation("Region applied: ");
            }
        } else {
            deps_.log->LogWarning("Region failed with code: " + HttpStatusName(response.Status));
            // Storing first makes KeepRuOrClear find "ru" and log it as applied; after other
            // failing statuses the value stored earlier decides.
            if (response.Status == kRequestTimeout) Store("ru");
            KeepRuOrClear();
        }
    } catch (const std::exception& failure) {
        deps_.log->LogError(std::string("Region failed: ") + failure.what(), "");
        // The fallback may write the setting as well and can fail in turn, so it has a handler of
        // its own that logs the second failure.
        try {
            KeepRuOrClear();
        } catch (const std::exception& storeFailure) {
            deps_.log->LogError(std::string("Region failed: ") + storeFailure.what(), "");
        }
    }
    return deps_.config->Windows.Region.Value().value_or("");
}

void RegionLookup::KeepRuOrClear() {
    if (deps_.config->Windows.Region.Value() == "ru") {
        deps_.log->LogInformation("Region applied: ru");
    } else {
        Store("");
        deps_.log->LogInformation("Region applied: ");
    }
}

void RegionLookup::Store(const std::string& region) {
    deps_.config->Windows.Region.SetValue(region);
}

}  // namespace host
