#pragma once
// The map-feature set behind a position reader: fetched from the service's "/api/features"
// answer, verified by its HMAC checksum, cached in the features file, loaded into memory and
// split into each route leg's share (the map's rows near the leg's path).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/records/feature_set.h"
#include "contract/records/route_model.h"
#include "engine/position/feature_store.h"
#include "platform/files/data_file.h"
#include "platform/network/http_client.h"
#include "shared/services/ilogger.h"

namespace engine {

using HttpClientFactory = std::function<std::unique_ptr<platform::IHttpClient>()>;

// "VORLIXAPP/LUMO/data/features" under the given local application-data folder.
std::filesystem::path FeaturesFilePath(const std::filesystem::path& localApplicationData);

// Features within this many map pixels of a leg's path belong to the leg.
inline constexpr float kLegFeatureRadius = 300.0f;

class MapFeatureStore {
public:
    // `apiBaseAddress` is the service's API host ("https://host"); `featuresFile` lies in the
    // user's data folder, whose root each check and load walks from; `paths` are the route's leg
    // paths, in leg order. The loaded features go into `store`.
    MapFeatureStore(shared::ILog& logger, std::string apiBaseAddress,
                    HttpClientFactory makeHttpClient, platform::DataFile featuresFile,
                    std::vector<std::shared_ptr<contract::Path>> paths, FeatureStore& store);

    // Asks the service for the current checksum, reuses the cached file when it matches or
    // downloads, verifies and caches the set otherwise, then loads it. False when the service
    // refuses or the download does not match; throws when a request or the reply fails.
    bool VerifyAndCacheFeatures();

    // Reads the features file into the store: the whole map, each leg's share, then the
    // spare matcher. False (with the failure logged) when the file cannot be loaded or a leg's
    // path holds a null coordinate.
    bool LoadFeatures();

private:
    void Load();

    shared::ILog& logger_;
    std::string apiBaseAddress_;
    HttpClientFactory makeHttpClient_;
    platform::DataFile featuresFile_;
    std::vector<std::shared_ptr<contract::Path>> paths_;
    FeatureStore& store_;
};

}  // namespace engine
