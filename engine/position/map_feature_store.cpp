/*
 * Obtains the map's feature file, checks it against the keyed digest the service announces, and
 * fills the feature store from it. A cached file whose digest matches is used without a download;
 * otherwise a new one is fetched, checked in memory and only then written over the cache. Both
 * ways end in the same loader, which reads the file from disk and stores the map, then one leg per
 * path, then the spare matcher.
 */
#include "engine/position/map_feature_store.h"

#include <cstring>
#include <stdexcept>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/records/feature_set.h"
#include "contract/records/service_records.h"
#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"
#include "engine/position/feature_file.h"
#include "engine/position/feature_filter.h"
#include "engine/position/map_coordinates.h"
#include "platform/files/paths.h"
#include "platform/files/walked_folder.h"

namespace engine {
namespace {

// The size of one keypoint record, which the load log reports memory sizes in.
constexpr std::size_t kKeypointBytes = 28;
// Seven fields of four bytes: the point's x and y, size, angle, response, octave and class id. The
// build stops if the library's layout differs.
static_assert(sizeof(cv::KeyPoint) == kKeypointBytes);

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Replaces the file's content as a whole: a crash halfway leaves the earlier file, and a write
// that fails (a full disk) leaves nothing behind.
void ReplaceFile(const platform::WalkedFolder& folder, const std::string& name,
                 const std::string& bytes) {
    folder.ReplaceFile(name, bytes, platform::NewFilePermissions::Default);
}

std::string HmacHex(const contract::ChecksumDTO& checksum, const std::string& bytes) {
    // Without a key there is no digest to compare, so this throws instead of counting as a
    // mismatch.
    if (!checksum.key) throw std::runtime_error("the features reply holds no key");
    return contract::HmacSha256Hex(*checksum.key, bytes);
}

// A reply without a digest matches nothing, so neither cache nor download is accepted then. The
// comparison is exact, letter case included.
bool Matches(const std::string& hex, const contract::ChecksumDTO& checksum) {
    return checksum.checksum && hex == *checksum.checksum;
}

std::string Dimensions(const cv::Mat& m) {
    return std::to_string(m.rows) + "x" + std::to_string(m.cols);
}

// The leg's descriptors as a matrix of their own would be: its rows of the map's width, or an
// empty matrix (0x0) when it has none.
std::string LegDimensions(const MatcherFeatures& leg, const FeatureMap& map) {
    if (leg.Rows.empty()) return "0x0";
    return std::to_string(leg.Rows.size()) + "x" + std::to_string(map.Descriptors.cols);
}

// The same digest as HmacHex of the file's bytes, read piece by piece.
std::string FileHmacHex(const contract::ChecksumDTO& checksum, const platform::WalkedFolder& folder,
                        const std::string& name) {
    if (!checksum.key) throw std::runtime_error("the features reply holds no key");
    contract::Hmac hmac(contract::HmacAlgorithm::kSha256, *checksum.key);
    ReadFileInPieces(folder, name, [&](std::string_view piece) { hmac.Update(piece); });
    return hmac.FinishHex();
}

}  // namespace

std::filesystem::path FeaturesFilePath(const std::filesystem::path& localApplicationData) {
    return platform::FeaturesFile(localApplicationData);
}

MapFeatureStore::MapFeatureStore(shared::ILog& logger, std::string apiBaseAddress,
                                 HttpClientFactory makeHttpClient, platform::DataFile featuresFile,
                                 std::vector<std::shared_ptr<contract::Path>> paths,
                                 FeatureStore& store)
    : logger_(logger),
      apiBaseAddress_(std::move(apiBaseAddress)),
      makeHttpClient_(std::move(makeHttpClient)),
      featuresFile_(std::move(featuresFile)),
      paths_(std::move(paths)),
      store_(store) {}

// Failure has two forms. An unsuccessful or null checksum reply and a download with the wrong
// digest return false; a missing key, a missing download address when one is needed, and a failed
// download throw.
bool MapFeatureStore::VerifyAndCacheFeatures() {
    platform::HttpResponse reply = makeHttpClient_()->Get(apiBaseAddress_ + "/api/features");
    if (!IsSuccess(reply.Status)) return false;
    std::shared_ptr<contract::ChecksumDTO> checksum =
        contract::FromJson<contract::ChecksumDTO>(reply.Body);
    if (!checksum) return false;

    // The cache is written into the data folder as it is; a missing one fails the write.
    const platform::WalkedFolder folder =
        featuresFile_.OpenFolder(platform::WalkedFolder::Missing::Refuse);
    const std::string name = featuresFile_.Name();
    if (folder.KindFollowingLinks(name) != platform::EntryKind::Missing) {
        std::string h1 = FileHmacHex(*checksum, folder, name);
        logger_.LogInformation("[InitializeFeatures] Checksum1: " + h1);
        // With a matching digest the loader's result is final: if loading fails, no download is
        // tried.
        if (Matches(h1, *checksum)) return LoadFeatures();
    }

    if (!checksum->url) throw std::runtime_error("the features reply names no download");
    platform::HttpResponse download = makeHttpClient_()->Get(*checksum->url);
    if (!IsSuccess(download.Status)) {
        throw platform::HttpError("the features download answered " +
                                  std::to_string(download.Status));
    }
    std::string h2 = HmacHex(*checksum, download.Body);
    logger_.LogInformation("[InitializeFeatures] Checksum2: " + h2);
    // The check comes before the write, so a mismatched download leaves the earlier cache file as
    // it was.
    if (!Matches(h2, *checksum)) return false;
    ReplaceFile(folder, name, download.Body);
    return LoadFeatures();
}

// Exceptions end here as a logged false. One thrown while the legs are built leaves the map and
// the earlier legs in the store, but the spare matcher is not published.
bool MapFeatureStore::LoadFeatures() {
    try {
        logger_.LogInformation("[LoadFeatures] Loading...");
        std::optional<FeatureMap> features =
            ReadFeaturesFile(featuresFile_.OpenFolder(platform::WalkedFolder::Missing::Refuse),
                             featuresFile_.Name());
        // No features ends the load without an error line, unlike an exception.
        if (!features) return false;
        auto map = std::make_shared<const FeatureMap>(std::move(*features));
        features.reset();
        // The k figure is bytes, not a count: 1000 keypoints are logged as k:28000.
        logger_.LogInformation(
            "[LoadFeatures] Loaded k:" + std::to_string(map->Keypoints.size() * kKeypointBytes) +
            " d:" + Dimensions(map->Descriptors));
        // From here HasFeatureMap is true, while Complete still waits for the spare matcher.
        store_.SetFeatureMap(map);

        for (const std::shared_ptr<contract::Path>& path : paths_) {
            // Each entry adds exactly one leg, even a null path or one without coordinates, so leg
            // i belongs to path i.
            std::string key = path && path->Key ? *path->Key : std::string();
            std::vector<cv::Point2f> points;
            if (path && path->Coordinates) {
                for (const std::optional<contract::Position>& p : *path->Coordinates) {
                    // One null coordinate fails the whole load, so no leg is built from part of a
                    // route.
                    if (!p)
                        throw std::invalid_argument("the path of leg " + key +
                                                    " holds a null coordinate");
                    // Keypoints are in map pixels, so the centre offset is needed: the map's
                    // centre becomes (1500, 1500).
                    MapPoint pixel = LatLonToMapPixels(static_cast<float>(p->Latitude),
                                                       static_cast<float>(p->Longitude));
                    points.emplace_back(pixel.X, pixel.Y);
                }
            }
            MatcherFeatures leg = MakeMatcherFeatures(
                *map, SelectFeaturesByDistanceGrid(*map, points, kLegFeatureRadius));
            logger_.LogInformation("[LoadFeatures] GM-" + key + " loaded: k:" +
                                   std::to_string(leg.Keypoints.size() * kKeypointBytes) +
                                   " d:" + LegDimensions(leg, *map));
            // Moved only after the log line above has read its sizes.
            store_.AddLegMatcher(std::move(leg));
        }

        // Comes after the last leg, since AddLegMatcher throws once this is published.
        store_.PublishSpareMatcher(MakeBruteForceMatcher());
        logger_.LogInformation("[LoadFeatures] RM loaded");
        return true;
    } catch (const std::exception& e) {
        logger_.LogError(std::string("[LoadFeatures] Failed: ") + e.what(), "");
        return false;
    }
}

}  // namespace engine
