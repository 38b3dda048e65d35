// A drive around the synthetic world: a route activated through the route worker, the radar
// shown in a real game-sized window, and every frame's reply checked against the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "engine/following/route_worker.h"
#include "engine/position/map_coordinates.h"
#include "engine/position/radar_capture.h"
#include "engine/routes/leg_geometry.h"
#include "platform/network/http_client.h"
#include "platform/processes/process_memory.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/session_recorder.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/platform/desktop/x11_test_window.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace engine {
namespace {

using testing::HeadingAlong;
using testing::PointAlong;

// The worker gets this key from the /api/route/key reply, in base64, when it activates route 7.
const contract::Bytes kRouteKey{1, 2, 3, 4, 5, 6, 7, 8};
// Sent in the /api/features reply and also used there to sign the served file, so the checksum
// matches the bytes the worker downloads.
const contract::Bytes kFeatureKey{9, 8, 7};

// Metres between a reply's position and a map pixel.
float MetresBetween(const contract::Position& position, cv::Point2f pixel) {
    contract::Position truth = testing::PositionOf(pixel);
    return Haversine(static_cast<float>(position.Latitude), static_cast<float>(position.Longitude),
                     static_cast<float>(truth.Latitude), static_cast<float>(truth.Longitude));
}

// Metres along the loop between two distances in pixels.
float MetresAlong(const std::vector<cv::Point2f>& loop, float from, float to) {
    std::vector<Coordinate> line;
    // The loop bends, so the stretch is turned into points and the distances between them are
    // summed; one straight Haversine from end to end would come out short.
    for (cv::Point2f p : testing::LoopStretch(loop, from, to, 5)) {
        contract::Position position = testing::PositionOf(p);
        line.push_back(
            {static_cast<float>(position.Latitude), static_cast<float>(position.Longitude)});
    }
    return GetTotalDistance(line);
}

class DriveTest : public ::testing::Test {
protected:
    const testing::SyntheticWorld& world = testing::SharedWorld();
    testing::SyntheticRoute route = testing::MakeLoopRoute(world);
    test_support::TempDirectory folder;
    test_support::TestHttpServer server;
    platform::testing::X11TestWindow window{1920, 1080};
    testing::SessionRecorder sessions;
    std::shared_ptr<testing::RecordingLogger<PositionReader>> logger =
        std::make_shared<testing::RecordingLogger<PositionReader>>();
    // Declared after the folder, server, window and sessions, so it is destroyed before them. Its
    // window callback captures the fixture and reads window.
    std::unique_ptr<RouteWorker> worker;
    // Must be computed from the same 1920 by 1080 as window, because ShowPlayerAt places and sizes
    // the radar picture by this square.
    RadarSquare square = ComputeRadarSquare(1920, 1080);

    void SetUp() override {
        // Encoded once and used for both the checksum and the file reply; two different strings
        // here would make the checksum disagree with the download.
        std::string features = testing::EncodeFeatureFile(testing::SharedWorldFeatures());
        server.Reply(
            "/api/features",
            {200, R"({"key":")" + contract::EncodeBase64(kFeatureKey) + R"(","checksum":")" +
                      contract::HmacSha256Hex(kFeatureKey, features) + R"(","url":")" +
                      server.Url("/files/features") + R"("})"});
        server.Reply("/files/features", {200, features});
        server.Reply("/api/route/key",
                     {200, R"({"key":")" + contract::EncodeBase64(kRouteKey) + R"("})"});
        // The part of the file name before the extension, 7, is the name the tests pass to
        // SetRoute.
        test_support::WriteFileText(folder / "routes" / "7.vorlumroute",
                                    testing::EncodeRouteFile(*route.Route));
        std::filesystem::create_directories(folder / "data");
        window.Show(testing::RenderClientArea(world.Map, world.Loop[0]));
        worker = std::make_unique<RouteWorker>(
            sessions.service, [this] { return window.Id(); }, logger,
            RouteWorker::Services{server.BaseUrl(),
                                  [] { return platform::MakeHttpClient(); },
                                  platform::MakeWindowCapture(),
                                  {folder.Path(), folder / "data" / "features"},
                                  RoutesFolder(folder.Path(), folder / "routes"),
                                  platform::ReleaseFreeMemory},
            contract::Bytes{0x4C, 0x75, 0x6D, 0x33});
    }

    void ShowPlayerAt(float along) {
        float length = testing::PolylineLength(world.Loop);
        // Wraps distances past one lap: on a loop of 2000 pixels, 2030 would show the player at
        // 30.
        float s = std::fmod(along, length);
        window.Show(testing::RenderRadarPixels(world.Map, PointAlong(world.Loop, s), square.Width,
                                               HeadingAlong(world.Loop, s)),
                    square.X, square.Y);
    }
};

TEST_F(DriveTest, FollowsTheRouteAroundTheLoop) {
    EXPECT_EQ(worker->GetPlayerPosition(0), nullptr);  // before any activation
    contract::RouteActivateResultDTO activated = worker->SetRoute("7", 0, 2);
    ASSERT_TRUE(activated.IsSuccess) << activated.Message.value_or("");
    ASSERT_EQ(sessions.sessions.size(), 1u);
    // The recorded session and the answer must carry the same hash for the same activation.
    EXPECT_EQ(sessions.sessions[0]->RouteHash, activated.Value->Hash);

    const float length = testing::PolylineLength(world.Loop);
    // Pixels along the loop. Stop a lies at 0, so as the end of the second leg it needs the loop's
    // full length instead, which is put in below.
    const std::map<std::string, float> stopAlong{{"a", 0}, {"b", 700}, {"C", 1100}, {"d", 1800}};
    int leg = 0;
    int fresh = 0, frames = 0;
    std::vector<int> legChanges;
    // Starts null, so a null reply before the first match equals it and takes the no-match branch
    // instead of being dereferenced.
    PositionReader::Reply previous;
    bool onTheLeg = true;  // the player is on the stretch of the leg being asked for
    bool previousFrameFresh = false;
    // Going 150 pixels past one lap also covers frames that wrap round to the start, where leg 0
    // is being asked for again.
    for (float along = 20; along <= length + 150; along += 30) {
        ShowPlayerAt(along);
        PositionReader::Reply reply = worker->GetPlayerPosition(leg);
        ++frames;
        const float s = std::fmod(along, length);
        const cv::Point2f truth = PointAlong(world.Loop, s);
        const auto [legStart, legEnd] = route.Legs[static_cast<std::size_t>(leg)];
        // Leaves 8 pixels at both ends of the leg where a miss is tolerated: a leg from 0 to 1100
        // demands a match from 8 to 1092.
        onTheLeg = s >= legStart + 8 && s <= legEnd - 8;
        // A frame without a match answers the previous reply again, so equality means nothing new
        // was found.
        if (reply == previous) {
            previousFrameFresh = false;
            EXPECT_FALSE(onTheLeg) << "frame at " << along << " on leg " << leg << " failed";
            continue;
        }
        ++fresh;
        previous = reply;
        SCOPED_TRACE("frame at " + std::to_string(along) + " on leg " + std::to_string(leg));
        ASSERT_TRUE(reply->Position);
        EXPECT_LT(MetresBetween(*reply->Position, truth), 6.0f);
        EXPECT_EQ(reply->Direction, leg == 0 ? "C" : "a");
        EXPECT_NEAR(reply->EndDistance, MetresAlong(world.Loop, s, legEnd), 12.0f);
        EXPECT_FALSE(reply->RouteToEnd->empty());
        // Checked only when the frame before matched too; the first match and one right after a
        // miss may report false.
        if (previousFrameFresh) {
            EXPECT_TRUE(reply->IsOptimized);  // consecutive frames match in tracking mode
        }
        previousFrameFresh = true;
        // Angles are compared only where the heading changes by less than 0.02 radians over the
        // next 30 pixels, since in a bend the expected heading depends on the exact spot.
        bool straightAhead =
            std::fabs(HeadingAlong(world.Loop, s) - HeadingAlong(world.Loop, s + 30)) < 0.02;
        if (reply->Angle && straightAhead) {
            double expected = HeadingAlong(world.Loop, s);
            // Brings the difference into the range from minus pi to pi: 6.2 against 0.1 gives
            // about -0.18, not 6.1, and passes.
            double difference = std::remainder(*reply->Angle - expected, 2 * M_PI);
            EXPECT_LT(std::fabs(difference), 0.25) << *reply->Angle << " vs " << expected;
        }
        // The next stop: the nearest one ahead, or the one after it once within 100 m.
        ASSERT_TRUE(reply->NextStop);
        float stopAt = stopAlong.at(*reply->NextStop);
        // On leg 1 stop a is the end of the lap; left at 0, the distance would be measured to the
        // wrong end of the loop.
        if (*reply->NextStop == "a" && leg == 1) stopAt = length;
        float toStop = MetresAlong(world.Loop, s, stopAt);
        EXPECT_NEAR(reply->NextDistance, toStop, 12.0f) << *reply->NextStop;
        // The reply names the leg to follow next, and the next frame asks for it. The change may
        // come only within 100 metres of the leg's end, plus 8 for matching error.
        if (reply->Index != leg) {
            legChanges.push_back(reply->Index);
            EXPECT_LE(MetresAlong(world.Loop, s, legEnd), 100.0f + 8.0f);
            leg = reply->Index;
        }
    }
    EXPECT_EQ(legChanges, (std::vector<int>{1, 0}));
    // Integer arithmetic: of 80 frames, at least 64 must bring a new reply.
    EXPECT_GE(fresh, frames * 8 / 10);
    EXPECT_NE(logger->Text().find(" - POINT SUCCESS"), std::string::npos);
}

TEST_F(DriveTest, AWindowWithoutARadarAnswersThePreviousReply) {
    ASSERT_TRUE(worker->SetRoute("7", 0, 1).IsSuccess);
    ShowPlayerAt(200);
    PositionReader::Reply found = worker->GetPlayerPosition(0);
    ASSERT_TRUE(found);

    window.Show(testing::RenderMenuScreen());
    EXPECT_EQ(worker->GetPlayerPosition(0), found);
    // The old reply is still handed out, but the reader no longer counts as tracking once the
    // radar is gone.
    EXPECT_FALSE(worker->Reader()->IsTracking());

    window.SetIconic(true);
    // Emptied first, so that an entry found below could come only from the call on the minimised
    // window.
    logger->Clear();
    EXPECT_EQ(worker->GetPlayerPosition(0), found);
    EXPECT_TRUE(logger->Entries().empty());  // a minimised game is not even looked at
    window.SetIconic(false);
    window.Show(
        testing::RenderClientArea(world.Map, PointAlong(world.Loop, 230)));  // redrawn once shown
    PositionReader::Reply again = worker->GetPlayerPosition(0);
    ASSERT_TRUE(again);
    // A different reply shows that matching resumed after the menu and the minimised window.
    EXPECT_NE(again, found);

    window.Destroy();
    // The fallback is the latest match, again, and not the first one.
    EXPECT_EQ(worker->GetPlayerPosition(0), again);
}

}  // namespace
}  // namespace engine
