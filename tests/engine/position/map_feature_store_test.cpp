/*
 * Runs MapFeatureStore against a local HTTP server that hands out a key, a checksum and a download
 * address, and follows the feature file to disk and into a FeatureStore. VerifyAndCacheFeatures is
 * expected to compare the cached file's keyed checksum with the server's, to download when the
 * file is missing or differs, to write only a download that matches, and then to load the set and
 * pick the features near each leg's path. The fixture holds the server, a temporary folder and the
 * store to fill; each test sets up the replies and the file before the check runs.
 */
#include "engine/position/map_feature_store.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "engine/position/map_coordinates.h"
#include "platform/network/http_client.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/synthetic_world.h"
#include "tests/support/file_text.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace engine {
namespace {

using test_support::ReadFileText;
using test_support::WriteFileText;

struct Category {
    static constexpr std::string_view kLogCategory = "Test.MapFeatureStore";
};

const contract::Bytes kKey{0x5a, 0x01, 0xfe, 0x33, 0x10, 0x77};

// Ten keypoints around the map pixel (1000, 1000), one 299 pixels to its right.
FeatureMap SmallMap() {
    FeatureMap map;
    map.Descriptors.create(10, 128, CV_32FC1);
    for (int i = 0; i < 10; ++i) {
        cv::Point2f at =
            i == 9 ? cv::Point2f(1299, 1000)
                   : cv::Point2f(1000.0f + static_cast<float>(i), 1000.0f - static_cast<float>(i));
        // Size and octave vary with the index so that a mix-up would show: keypoint 3 has size 5.5
        // and octave 3, which the first test reads back.
        map.Keypoints.emplace_back(at, 2.5f + static_cast<float>(i), 45.0f, 0.01f, i, -1);
        map.Descriptors.row(i).setTo(static_cast<double>(i));
    }
    return map;
}

// MapToLatLon takes offsets from the centre, so 1500 comes off each pixel coordinate first: (1000,
// 1000) goes in as (-500, -500). With no pixels the path still has a coordinate list, which is
// empty.
std::shared_ptr<contract::Path> PathThrough(std::string key, std::vector<cv::Point2f> pixels) {
    auto path = std::make_shared<contract::Path>();
    path->Key = std::move(key);
    path->Coordinates = contract::MakeList<std::optional<contract::Position>>();
    for (cv::Point2f p : pixels) {
        LatLon ll = MapToLatLon({p.x - 1500, p.y - 1500});
        path->Coordinates->push_back(contract::Position{ll.Latitude, ll.Longitude});
    }
    return path;
}

class MapFeatureStoreTest : public ::testing::Test {
protected:
    test_support::TestHttpServer server;
    test_support::TempDirectory folder;
    // Has to stay below folder, because members are built in the order of their declaration and
    // this one needs the folder's path.
    std::filesystem::path file = FeaturesFilePath(folder.Path());
    testing::RecordingLogger<Category> logger;
    FeatureStore store;
    std::string content = testing::EncodeFeatureFile(SmallMap());
    // Leg A starts among the keypoints, B lies far from all of them and C has no points, so only A
    // should end up with features.
    std::vector<std::shared_ptr<contract::Path>> paths{
        PathThrough("A", {{1000, 1000}}), PathThrough("B", {{2500, 2500}}), PathThrough("C", {})};

    // The store does not create this folder itself; without it the write throws, as
    // AMissingFolderFailsTheWrite expects.
    void SetUp() override { std::filesystem::create_directories(file.parent_path()); }

    // Announces the given text as the current file. Passing the text that is on disk leads to a
    // load from the cache, passing another one leads to a download, whose reply the test has to
    // set separately. The client gets the same key in Base64 and so can work out the same
    // checksum.
    void ServeChecksumOf(const std::string& expectedFile) {
        std::string checksum = contract::HmacSha256Hex(kKey, expectedFile);
        server.Reply("/api/features",
                     {200,
                      R"({"key":")" + contract::EncodeBase64(kKey) + R"(","checksum":")" +
                          checksum + R"(","url":")" + server.Url("/files/features") + R"("})",
                      "application/json"});
    }

    // Each store made here is handed the fixture's one FeatureStore; a test that needs a fresh
    // one, to show that a second load fills it, builds its MapFeatureStore by hand.
    MapFeatureStore MakeStore() {
        return MapFeatureStore(
            logger, server.BaseUrl(), [] { return platform::MakeHttpClient(); },
            platform::DataFile{folder.Path(), file}, paths, store);
    }

    std::size_t Downloads() const {
        std::size_t count = 0;
        for (const auto& request : server.Requests()) count += request.Path == "/files/features";
        return count;
    }
};

TEST_F(MapFeatureStoreTest, DownloadsOnceThenLoadsFromTheCache) {
    ServeChecksumOf(content);
    server.Reply("/files/features", {200, content});

    ASSERT_TRUE(MakeStore().VerifyAndCacheFeatures());
    EXPECT_EQ(ReadFileText(file), content);
    EXPECT_EQ(Downloads(), 1u);
    std::string h = contract::HmacSha256Hex(kKey, content);
    // There is no file to check on the first run, so the log starts with Checksum2, that of the
    // download; the run from the cache further down logs Checksum1. The number after k: is not the
    // count of keypoints, as the ten of them show as 280.
    EXPECT_EQ(logger.Text(), "[InitializeFeatures] Checksum2: " + h +
                                 "\n[LoadFeatures] Loading...\n"
                                 "[LoadFeatures] Loaded k:280 d:10x128\n"
                                 "[LoadFeatures] GM-A loaded: k:280 d:10x128\n"
                                 "[LoadFeatures] GM-B loaded: k:0 d:0x0\n"
                                 "[LoadFeatures] GM-C loaded: k:0 d:0x0\n"
                                 "[LoadFeatures] RM loaded\n");
    std::optional<FeatureStore::View> view = store.Complete();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->LegMatchers.size(), 3u);
    EXPECT_EQ(view->LegMatchers[0].Keypoints.size(), 10u);  // the one 299 px away too
    EXPECT_EQ(view->LegMatchers[0].Rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A leg refers to its descriptors by their rows in the whole map, and SmallMap filled row 9
    // with the value 9.
    EXPECT_EQ(view->Map.Descriptors.at<float>(view->LegMatchers[0].Rows[9], 0), 9.0f);
    EXPECT_EQ(view->Map.Keypoints[3].octave, 3);
    EXPECT_FLOAT_EQ(view->Map.Keypoints[3].size, 5.5f);

    logger.Clear();
    FeatureStore again;
    MapFeatureStore second(
        logger, server.BaseUrl(), [] { return platform::MakeHttpClient(); },
        platform::DataFile{folder.Path(), file}, paths, again);
    ASSERT_TRUE(second.VerifyAndCacheFeatures());
    // The server's list still holds the first run's request, so a count of 1 means that the second
    // run downloaded nothing.
    EXPECT_EQ(Downloads(), 1u);
    EXPECT_EQ(logger.Entries().at(0).Message, "[InitializeFeatures] Checksum1: " + h);
    EXPECT_TRUE(again.IsComplete());
}

TEST_F(MapFeatureStoreTest, RefusalsAndMismatchesLeaveTheFileAlone) {
    // This text matches none of the checksums served below, so the cached file never ends the
    // check early, and it must survive each case unchanged.
    WriteFileText(file, "older");
    struct Case {
        const char* name;
        test_support::TestReply checksumReply;
        test_support::TestReply download;
        bool throws;
    };
    std::string good = R"({"key":")" + contract::EncodeBase64(kKey) + R"(","checksum":")" +
                       contract::HmacSha256Hex(kKey, content) + R"(","url":")" +
                       server.Url("/files/features") + R"("})";
    // The first case sends a valid body with status 500, so the status alone has to stop it. A
    // refused or null checksum reply and a download that differs come back as false, while a reply
    // that cannot be parsed and a refused download throw.
    for (const Case& c : {Case{"refused", {500, good}, {200, content}, false},
                          Case{"null reply", {200, "null"}, {200, content}, false},
                          Case{"not json", {200, "<html>"}, {200, content}, true},
                          Case{"download differs", {200, good}, {200, content + "x"}, false},
                          Case{"download refused", {200, good}, {404, "gone"}, true}}) {
        server.Reply("/api/features", c.checksumReply);
        server.Reply("/files/features", c.download);
        logger.Clear();
        bool result = false;
        bool threw = false;
        try {
            result = MakeStore().VerifyAndCacheFeatures();
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(ReadFileText(file), "older") << c.name;
        EXPECT_FALSE(store.IsComplete()) << c.name;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with this text. A load would have logged entries of another
        // kind.
        for (const auto& entry : logger.Entries())
            EXPECT_EQ(entry.Message.rfind("[InitializeFeatures] Checksum", 0), 0u) << c.name;
    }
}

TEST_F(MapFeatureStoreTest, AFileThatMatchesButCannotBeLoadedIsNotDownloadedAgain) {
    struct Case {
        const char* name;
        std::string file;
        const char* error;  // nullptr: no error entry
    };
    // One keypoint with two descriptor values, far fewer than the 128 that a row has in the other
    // sets here.
    contract::FeatureRendered uneven;
    uneven.Keypoints = contract::MakeList<contract::MKeyPoint>({contract::MKeyPoint{}});
    uneven.Descriptors = contract::MakeList<float>({1.0f, 2.0f});
    for (const Case& c :
         {Case{"not base64", "%%%", "[LoadFeatures] Failed: "},
          Case{"not json", contract::EncodeBase64("{nope"), "[LoadFeatures] Failed: "},
          Case{"no keypoints", contract::EncodeBase64(R"({"Descriptors":[]})"),
               "[LoadFeatures] Failed: "},
          Case{"uneven descriptors", contract::EncodeBase64(contract::ToJson(uneven)),
               "[LoadFeatures] Failed: "},
          Case{"null", contract::EncodeBase64("null"), nullptr}}) {
        WriteFileText(file, c.file);
        ServeChecksumOf(c.file);
        // A good download stands ready, so a client that asked for it would be seen in the count
        // and in the changed file.
        server.Reply("/files/features", {200, content});
        logger.Clear();
        EXPECT_FALSE(MakeStore().VerifyAndCacheFeatures()) << c.name;
        EXPECT_EQ(Downloads(), 0u) << c.name;
        EXPECT_EQ(ReadFileText(file), c.file) << c.name;
        std::vector<testing::RecordingLogger<Category>::Entry> entries = logger.Entries();
        // The checksum and the loading message come in every case, and the third entry is the
        // error. JSON null decodes without an error, so that load ends with false and no third
        // entry. The assertion also guards the indexing below.
        ASSERT_EQ(entries.size(), c.error ? 3u : 2u) << c.name;
        EXPECT_EQ(entries[1].Message, "[LoadFeatures] Loading...");
        if (c.error) {
            EXPECT_EQ(entries[2].Level, 'E') << c.name;
            EXPECT_EQ(entries[2].Message.rfind(c.error, 0), 0u)
                << c.name << ": " << entries[2].Message;
        }
        EXPECT_FALSE(store.IsComplete());
    }
}

TEST_F(MapFeatureStoreTest, ANullCoordinateInALegsPathFailsTheLoadNamingTheLeg) {
    // Leg B keeps its valid point and gains an empty one; that single entry makes the whole load
    // fail, legs A and C included.
    paths[1]->Coordinates->push_back(std::nullopt);
    WriteFileText(file, content);
    ServeChecksumOf(content);
    EXPECT_FALSE(MakeStore().VerifyAndCacheFeatures());
    const std::vector<testing::RecordingLogger<Category>::Entry> entries = logger.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().Level, 'E');
    EXPECT_EQ(entries.back().Message,
              "[LoadFeatures] Failed: the path of leg B holds a null coordinate");
    EXPECT_FALSE(store.IsComplete());
}

// The file is text: a byte-order mark before its Base64 is no part of the set, while the
// checksum covers the file's bytes as stored, mark included.
TEST_F(MapFeatureStoreTest, ACachedFileWithAByteOrderMarkLoads) {
    const std::string marked = "\xEF\xBB\xBF" + content;
    WriteFileText(file, marked);
    ServeChecksumOf(marked);
    server.Reply("/files/features", {200, content});
    ASSERT_TRUE(MakeStore().VerifyAndCacheFeatures()) << logger.Text();
    EXPECT_EQ(Downloads(), 0u);
    EXPECT_EQ(ReadFileText(file), marked);
    std::optional<FeatureStore::View> view = store.Complete();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Map.Keypoints.size(), 10u);
    // The last column of the last row shows that the descriptors were read through to their end.
    EXPECT_EQ(view->Map.Descriptors.at<float>(9, 127), 9.0f);
}

TEST_F(MapFeatureStoreTest, AMissingFolderFailsTheWrite) {
    std::filesystem::remove_all(file.parent_path());
    ServeChecksumOf(content);
    server.Reply("/files/features", {200, content});
    // The download matches its checksum, so the write is reached, and its failure comes out as an
    // exception and not as false.
    EXPECT_ANY_THROW(MakeStore().VerifyAndCacheFeatures());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(MapFeatureStoreTest, AFullDiskFailsTheWriteAndLeavesNothingBehind) {
    test_support::SmallDisk disk;
    if (disk.Path().empty()) GTEST_SKIP() << disk.Reason();
    // The loop doubles the text until it has at least 256 KiB. Its checksum is the one served, so
    // it passes the check and reaches the write; whether the repeated text would decode plays no
    // part.
    std::string big = testing::EncodeFeatureFile(SmallMap());
    while (big.size() < 256 * 1024) big += big;
    WriteFileText(disk / "features", "older");
    ServeChecksumOf(big);
    server.Reply("/files/features", {200, big});

    FeatureStore other;
    MapFeatureStore onDisk(
        logger, server.BaseUrl(), [] { return platform::MakeHttpClient(); },
        platform::DataFile{disk.Path(), disk / "features"}, paths, other);
    EXPECT_ANY_THROW(onDisk.VerifyAndCacheFeatures());
    EXPECT_EQ(ReadFileText(disk / "features"), "older");
    // The old file must be the only name in the folder, so a partly written file left under
    // another name would fail this.
    EXPECT_EQ(test_support::FileNamesIn(disk.Path()), std::vector<std::string>{"features"});
}

}  // namespace
}  // namespace engine
