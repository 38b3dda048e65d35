/*
 * Runs RouteWorker through good and failing activations against a local HTTP server and a
 * temporary folder. SetUp serves a tiny feature set and a route key and writes route 12; the tests
 * then change route files or server replies and compare the answer of SetRoute with what the
 * worker and the session recorder hold afterwards. No window capture is supplied, so
 * GetPlayerPosition is called only while no route is active. The release callback writes to the
 * fixture from the worker's thread, so a worker must not outlive the fixture.
 */
#include "engine/following/route_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "platform/network/http_client.h"
#include "routing/network/leg_network.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/session_recorder.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"
#include "tests/support/wait_until.h"

namespace engine {
namespace {

// Under this key the worker computes the route's Id, while the settings key below gives its Hash;
// the values differ, so swapping them would change both expected digests.
const contract::Bytes kRouteKey{0x10, 0x20, 0x30};
const contract::Bytes kFeatureKey{0x44};
// The route-hash key as the settings hold it by default.
const contract::Bytes kSettingsHashKey{0x4C, 0x75, 0x6D, 0x33};

// Without stop the node is a mere shape point and end is ignored. An absent id stays absent in the
// route file, which the hash test relies on.
std::shared_ptr<contract::Node> MakeNode(std::optional<std::string> id, std::int32_t index, float x,
                                         bool stop, bool end) {
    auto node = std::make_shared<contract::Node>();
    node->Id = std::move(id);
    node->Index = index;
    node->Position = testing::PositionOf({x, 1500});
    if (stop) {
        node->Stop = std::make_shared<contract::Stop>();
        node->Stop->IsEndOfRoute = end;
    }
    return node;
}

// A small route along the map's middle row: stops a and c (end of route), shape point b.
std::shared_ptr<contract::Route> SmallRoute(std::optional<std::string> middleId = "b") {
    auto route = std::make_shared<contract::Route>();
    route->Name = "12";
    route->Nodes->push_back(MakeNode("a", 0, 1400, true, false));
    route->Nodes->push_back(MakeNode(std::move(middleId), 1, 1500, false, false));
    route->Nodes->push_back(MakeNode("c", 2, 1600, true, true));
    // Two legs, out to c and back to a, each keyed by the stop it ends at. The middle point lies
    // 10 pixels off the row, so the line has a bend.
    for (auto [from, to, key] :
         {std::tuple{1400.f, 1600.f, "c"}, std::tuple{1600.f, 1400.f, "a"}}) {
        auto path = std::make_shared<contract::Path>();
        path->Key = key;
        path->Coordinates = contract::MakeList<std::optional<contract::Position>>(
            {testing::PositionOf({from, 1500}), testing::PositionOf({1500, 1510}),
             testing::PositionOf({to, 1500})});
        route->Paths->push_back(path);
        std::vector<routing::Coordinate> shape;
        for (const auto& p : *path->Coordinates)
            shape.push_back({static_cast<float>(p->Latitude), static_cast<float>(p->Longitude)});
        auto road = std::make_shared<contract::Road>();
        road->Key = key;
        // The network is built from the path's own points, so Path and Road with the same key
        // describe the same line.
        road->Data = routing::BuildLegNetwork(shape).Serialize();
        route->Roads->push_back(road);
    }
    return route;
}

class RouteWorkerTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder;
    test_support::TestHttpServer server;
    testing::SessionRecorder sessions;
    std::shared_ptr<testing::RecordingLogger<PositionReader>> logger =
        std::make_shared<testing::RecordingLogger<PositionReader>>();
    // Kept as a field because ServeFeatures signs it again on each call; it must be filled before
    // the first of them.
    std::string features;
    // Each time the worker hands freed memory back (on the worker's own thread).
    std::function<void()> onRelease = [] {};
    // Atomic because the worker's thread raises it while the test thread reads it.
    std::atomic<int> releases{0};

    void SetUp() override {
        FeatureMap map;
        // One row of 128 values for each of the three keypoints; the two counts have to agree for
        // the set to load.
        map.Descriptors = cv::Mat::ones(3, 128, CV_32FC1);
        for (int i = 0; i < 3; ++i)
            map.Keypoints.emplace_back(1500.f + static_cast<float>(i), 1500.f, 3.f);
        features = testing::EncodeFeatureFile(map);
        ServeFeatures(200);
        server.Reply("/files/features", {200, features});
        server.Reply("/api/route/key",
                     {200, R"({"key":")" + contract::EncodeBase64(kRouteKey) + R"("})"});
        std::filesystem::create_directories(folder / "data");
        WriteRoute("12", *SmallRoute());
    }

    // Only the status varies: with 503 the body still holds a valid key, checksum and address, so
    // a failure can come from the status alone.
    void ServeFeatures(int status) {
        server.Reply(
            "/api/features",
            {status, R"({"key":")" + contract::EncodeBase64(kFeatureKey) + R"(","checksum":")" +
                         contract::HmacSha256Hex(kFeatureKey, features) + R"(","url":")" +
                         server.Url("/files/features") + R"("})"});
    }

    // SetRoute finds a route by this file name; the Name inside the route may differ, as with
    // route 9, whose Name is still 12.
    void WriteRoute(const std::string& name, const contract::Route& route) {
        test_support::WriteFileText(folder / "routes" / (name + ".vorlumroute"),
                                    testing::EncodeRouteFile(route));
    }

    // The tests about releases pass a delay of zero or an hour; the others keep one second, and a
    // release still pending then runs when their worker is destroyed.
    std::unique_ptr<RouteWorker> MakeWorker(
        contract::Bytes hashKey = kSettingsHashKey,
        std::chrono::milliseconds releaseDelay = std::chrono::seconds(1)) {
        return std::make_unique<RouteWorker>(
            sessions.service, [] { return platform::WindowId{42}; }, logger,
            RouteWorker::Services{server.BaseUrl(),
                                  [] { return platform::MakeHttpClient(); },
                                  nullptr,
                                  {folder.Path(), folder / "data" / "features"},
                                  RoutesFolder(folder.Path(), folder / "routes"),
                                  [this] {
                                      // Counted before onRelease runs, so a release that blocks
                                      // inside the callback is already included in the number.
                                      ++releases;
                                      onRelease();
                                  },
                                  releaseDelay},
            std::move(hashKey));
    }

    std::size_t RequestsFor(const std::string& path) const {
        std::size_t count = 0;
        // The comparison adds 1 or 0. Requests pile up during a test, so callers interested in a
        // single call subtract an earlier count.
        for (const auto& request : server.Requests()) count += request.Path == path;
        return count;
    }
};

TEST_F(RouteWorkerTest, ActivationBuildsTheRouteView) {
    std::unique_ptr<RouteWorker> worker = MakeWorker();
    EXPECT_EQ(worker->GetPlayerPosition(0), nullptr);
    // Index 5 and laps -3 fit no leg or lap of this route; they are passed through unchanged to
    // the answer and the session.
    contract::RouteActivateResultDTO result = worker->SetRoute("12", 5, -3);
    ASSERT_TRUE(result.IsSuccess) << result.Message.value_or("");
    EXPECT_EQ(result.Message, "Ok");
    EXPECT_EQ(result.Index, 5);
    EXPECT_EQ(result.Laps, -3);
    const contract::RouteWorker& view = *result.Value;
    EXPECT_EQ(view.Name, "12");
    // Both digests cover the ids of all nodes joined by plus signs, so shape point b counts
    // although it is no stop. In hexadecimal, SHA-256 gives 64 characters and SHA-1 gives 40.
    EXPECT_EQ(view.Id, contract::HmacSha256Hex(kRouteKey, std::string("a+b+c")));
    EXPECT_EQ(view.Hash, contract::HmacSha1Hex(kSettingsHashKey, std::string("a+b+c")));
    EXPECT_EQ(view.Id->size(), 64u);
    EXPECT_EQ(view.Hash->size(), 40u);
    ASSERT_EQ(view.SortedNodes->size(), 1u);  // stops a and c, c ends the route: one leg
    EXPECT_EQ((*view.SortedNodes)[0]->Key, "c");
    ASSERT_EQ((*view.SortedNodes)[0]->Nodes->size(), 2u);
    EXPECT_TRUE((*(*view.SortedNodes)[0]->Nodes)[1]->IsEndOfRoute);
    EXPECT_EQ(worker->ActiveRoute(), result.Value);
    // Networks follow the route's two roads, not the single leg of stops in the view.
    EXPECT_EQ(worker->LegNetworks()->size(), 2u);
    ASSERT_EQ(sessions.sessions.size(), 1u);
    EXPECT_EQ(sessions.sessions[0]->RouteName, "12");
    EXPECT_EQ(sessions.sessions[0]->RouteHash, view.Hash);
    EXPECT_EQ(sessions.sessions[0]->Laps, -3);
    EXPECT_EQ(sessions.sessions[0]->Index, 5);
    ASSERT_TRUE(worker->Reader());

    // The same file again gives the same identifier and hash; reset forgets the route.
    contract::RouteActivateResultDTO again = worker->SetRoute("12", 0, 0);
    // view still refers to the first answer's route, which result keeps alive after the second
    // activation has replaced it in the worker.
    EXPECT_EQ(again.Value->Id, view.Id);
    EXPECT_EQ(again.Value->Hash, view.Hash);
    worker->Reset();
    EXPECT_EQ(worker->ActiveRoute(), nullptr);
    EXPECT_TRUE(worker->LegNetworks()->empty());
    EXPECT_EQ(worker->GetPlayerPosition(0), nullptr);
}

TEST_F(RouteWorkerTest, TheRouteHashFollowsTheNodesAndTheKeySetting) {
    WriteRoute("9", *SmallRoute(std::nullopt));
    contract::RouteActivateResultDTO gap = MakeWorker()->SetRoute("9", 0, 0);
    ASSERT_TRUE(gap.IsSuccess);
    // A node without an id leaves its place empty between the separators, so the text is a++c and
    // not a+c.
    EXPECT_EQ(gap.Value->Hash, contract::HmacSha1Hex(kSettingsHashKey, std::string("a++c")));

    auto reordered = SmallRoute();
    // Only the places in the list change; the Index fields stay with their nodes, so c, with index
    // 2, now comes first. The expected c+b+a shows that list order decides.
    std::swap((*reordered->Nodes)[0], (*reordered->Nodes)[2]);
    WriteRoute("8", *reordered);
    contract::RouteActivateResultDTO swapped = MakeWorker()->SetRoute("8", 0, 0);
    ASSERT_TRUE(swapped.IsSuccess);
    EXPECT_EQ(swapped.Value->Id, contract::HmacSha256Hex(kRouteKey, std::string("c+b+a")));

    contract::Bytes otherKey{1, 2, 3, 4};
    // This worker is a temporary that is gone when the statement ends; the answer stays usable
    // because it holds its own share of the route.
    contract::RouteActivateResultDTO keyed = MakeWorker(otherKey)->SetRoute("12", 0, 0);
    EXPECT_EQ(keyed.Value->Hash, contract::HmacSha1Hex(otherKey, std::string("a+b+c")));
}

TEST_F(RouteWorkerTest, FailedActivationsLeaveTheWorkerIdle) {
    // Three bad entries in the routes folder: text that decodes to a JSON null, text that is not
    // base64, and a folder named like a route file.
    test_support::WriteFileText(folder / "routes" / "n.vorlumroute",
                                contract::EncodeBase64("null"));
    test_support::WriteFileText(folder / "routes" / "x.vorlumroute", "not base64!");
    std::filesystem::create_directories(folder / "routes" / "d.vorlumroute");
    struct Case {
        const char* name;
        std::optional<std::string> route;
        test_support::TestReply keyReply;
        std::string message;
        // Whether the activation gets as far as requesting the key, or fails on the name or the
        // file before that.
        bool asksForKey;
    };
    test_support::TestReply goodKey{200,
                                    R"({"key":")" + contract::EncodeBase64(kRouteKey) + R"("})"};
    for (const Case& c :
         {Case{"no file", "13", goodKey, "Route does not exist", false},
          Case{"null name", std::nullopt, goodKey, "Route does not exist", false},
          Case{"empty name", "", goodKey, "Route does not exist", false},
          Case{"parent folder", "../12", goodKey, "Route does not exist", false},
          Case{"sub folder", "a/b", goodKey, "Route does not exist", false},
          Case{"folder of a route's name", "d", goodKey, "Route does not exist", false},
          Case{"null route", "n", goodKey, "Cannot deserialize route", false},
          Case{"not base64", "x", goodKey, "Unexpected error", false},
          Case{"key refused", "12", {500, "oops"}, "Server response error", true},
          Case{"null key", "12", {200, "null"}, "Checksum error", true},
          Case{"key without key", "12", {200, R"({"key":null})"}, "Unexpected error", true},
          Case{"key not json", "12", {200, "<html>"}, "Unexpected error", true}}) {
        std::unique_ptr<RouteWorker> worker = MakeWorker();
        // A good activation comes first, so the empty state checked below shows that the failed
        // one dropped a route that was really there.
        ASSERT_TRUE(worker->SetRoute("12", 0, 0).IsSuccess);
        sessions.sessions.clear();
        server.Reply("/api/route/key", c.keyReply);
        // Read after the good activation, which requests the key as well; only requests made by
        // the failing call remain in the difference.
        std::size_t keyRequests = RequestsFor("/api/route/key");
        contract::RouteActivateResultDTO result = worker->SetRoute(c.route, 3, 4);
        EXPECT_FALSE(result.IsSuccess) << c.name;
        EXPECT_EQ(result.Message, c.message) << c.name;
        EXPECT_EQ(result.Value, nullptr) << c.name;
        // The 3 and 4 passed in are not echoed on failure; both fields stay 0.
        EXPECT_EQ(result.Index, 0) << c.name;
        EXPECT_EQ(result.Laps, 0) << c.name;
        EXPECT_EQ(worker->ActiveRoute(), nullptr) << c.name;
        EXPECT_EQ(worker->Reader(), nullptr) << c.name;
        EXPECT_TRUE(worker->LegNetworks()->empty()) << c.name;
        EXPECT_TRUE(sessions.sessions.empty()) << c.name;
        // Exactly one request where the key is needed, so a refused key is not asked for a second
        // time within the call.
        EXPECT_EQ(RequestsFor("/api/route/key") - keyRequests, c.asksForKey ? 1u : 0u) << c.name;
        // Restores the key for the next case, whose first activation has to succeed.
        server.Reply("/api/route/key", goodKey);
    }
}

TEST_F(RouteWorkerTest, FeaturesThatCannotBeInitialisedKeepTheStoredSession) {
    ServeFeatures(503);
    std::unique_ptr<RouteWorker> worker = MakeWorker();
    contract::RouteActivateResultDTO result = worker->SetRoute("12", 1, 2);
    EXPECT_FALSE(result.IsSuccess);
    EXPECT_EQ(result.Message, "Cannot initialize features");
    // The session is stored before the features are loaded and is not taken back when loading
    // fails, unlike in the failures above, which store none.
    EXPECT_EQ(sessions.sessions.size(), 1u);
    EXPECT_EQ(worker->ActiveRoute(), nullptr);
    EXPECT_EQ(worker->Reader(), nullptr);
}

TEST_F(RouteWorkerTest, ANewActivationReplacesTheLegNetworks) {
    auto longer = SmallRoute();
    // The same road is added twice, so key c occurs two times; three networks show that they are
    // counted per road and not merged by key.
    longer->Roads->push_back((*longer->Roads)[0]);
    longer->Paths->push_back((*longer->Paths)[0]);
    WriteRoute("3", *longer);
    std::unique_ptr<RouteWorker> worker = MakeWorker();
    ASSERT_TRUE(worker->SetRoute("3", 0, 0).IsSuccess);
    EXPECT_EQ(worker->LegNetworks()->size(), 3u);
    // Holding the old reader keeps its address in use, so the comparison below cannot be fooled by
    // a new reader placed at the same address.
    std::shared_ptr<PositionReader> first = worker->Reader();
    ASSERT_TRUE(worker->SetRoute("12", 0, 0).IsSuccess);
    EXPECT_EQ(worker->LegNetworks()->size(), 2u);
    EXPECT_NE(worker->Reader(), first);
}

// An activation drops the previous reader and loads a new one; once it has answered, whatever its
// outcome, the memory that freed goes back to the system, on the worker's own thread: an answer
// never waits for it, and one release runs at a time.
TEST_F(RouteWorkerTest, FreedMemoryGoesBackAfterEveryActivationHasAnswered) {
    std::unique_ptr<RouteWorker> worker =
        MakeWorker(kSettingsHashKey, std::chrono::milliseconds(0));
    ASSERT_TRUE(worker->SetRoute("12", 0, 0).IsSuccess);
    // The release runs on another thread, so the count is settled only after this wait. It also
    // leaves no release running while onRelease is replaced below.
    worker->WaitForMemoryRelease();
    EXPECT_EQ(releases, 1);

    // A release that takes long: activations go on answering meanwhile, and those that answer
    // during it are served by one more release after it.
    std::weak_ptr<PositionReader> previous = worker->Reader();
    std::promise<void> mayFinish;
    std::shared_future<void> finish = mayFinish.get_future().share();
    std::atomic<int> running{0}, mostAtOnce{0};
    onRelease = [&] {
        EXPECT_TRUE(previous.expired());
        // Two releases overlapping would raise running to 2 and leave that in mostAtOnce.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        finish.wait();
        --running;
    };
    ASSERT_TRUE(worker->SetRoute("12", 0, 0).IsSuccess);
    // Once running is 1 the callback has already looked at previous, so the next line can reassign
    // it without a race. previous is a weak pointer, so the test itself does not keep the reader
    // alive.
    ASSERT_TRUE(test_support::WaitUntil([&] { return running == 1; }));
    previous = worker->Reader();
    // Even an activation of a missing route drops the reader and calls for a release.
    EXPECT_FALSE(worker->SetRoute("13", 0, 0).IsSuccess);
    ServeFeatures(503);
    EXPECT_EQ(worker->SetRoute("12", 0, 0).Message, "Cannot initialize features");
    EXPECT_EQ(releases, 2);  // the second still runs
    mayFinish.set_value();
    // Needed before the test ends: onRelease refers to locals declared after worker, which are
    // destroyed before it.
    worker->WaitForMemoryRelease();
    // Route 13 and the refused features both answered during the second release and share the
    // third; one release for each activation would make 4.
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(mostAtOnce, 1);
}

// A release still waiting for its time when the worker goes runs before the worker is gone.
TEST_F(RouteWorkerTest, AReleaseStillWaitingRunsWhenTheWorkerGoes) {
    std::unique_ptr<RouteWorker> worker = MakeWorker(kSettingsHashKey, std::chrono::hours(1));
    ASSERT_TRUE(worker->SetRoute("12", 0, 0).IsSuccess);
    EXPECT_EQ(releases, 0);
    // Destroying the worker runs the pending release at once instead of waiting out the hour, and
    // returns only after it has run.
    worker.reset();
    EXPECT_EQ(releases, 1);
}

}  // namespace
}  // namespace engine
