/*
 * Runs frames through a PositionReader and checks its replies, its log pieces and its busy and
 * tracking state. A fake window renders the radar for a chosen point on a synthetic loop road, or
 * fails in a chosen way, so a test moves the player or breaks the capture by setting fields
 * between frames. The fixture writes the feature file, builds networks and legs from the route,
 * and clears the log once a reader is made, so that entry 0 is the next frame's opening piece.
 * Replies and tracking mode carry over between frames, which makes their order part of a test.
 */
#include "engine/position/position_reader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "engine/position/radar_capture.h"
#include "engine/routes/leg_splitting.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/synthetic_route.h"
#include "tests/engine/synthetic_world.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

using testing::PointAlong;
using Entries = std::vector<testing::RecordingLogger<PositionReader>::Entry>;

// The game window as the reader sees it: the radar of the synthetic world around a player who
// stands somewhere along the drive loop, or one of the ways a window can fail.
class WorldWindow : public platform::IWindowCapture {
public:
    // Radar is the normal picture and Menu a flat grey one with nothing to match. The other three
    // fail at different depths: Nothing returns no image, Failure throws, and Broken returns an
    // image whose size is right but whose pixel list is empty, so it fails only when converted.
    enum class Content { Radar, Menu, Nothing, Failure, Broken };

    bool IsIconic(platform::WindowId) override { return iconic; }
    std::optional<platform::ClientRect> GetClientRect(platform::WindowId) override { return rect; }
    std::optional<platform::CapturedImage> CaptureClientArea(platform::WindowId, std::int32_t,
                                                             std::int32_t, std::int32_t width,
                                                             std::int32_t) override {
        {
            // The count goes up and waiters are woken before the capture blocks, so a test can
            // learn that a frame has got this far while it is still held. The wait releases the
            // mutex, which lets Hold and WaitForCapture take it meanwhile.
            std::unique_lock lock(mutex);
            ++captures;
            changed.notify_all();
            changed.wait(lock, [&] { return !holdCaptures; });
        }
        switch (content) {
            case Content::Nothing:
                return std::nullopt;
            case Content::Failure:
                throw std::runtime_error("the device context is gone");
            case Content::Broken:
                return platform::CapturedImage{width, width, {}};  // pixels missing
            case Content::Menu:
                return testing::RenderRadarPixels(cv::Mat(3000, 3000, CV_8U, cv::Scalar(40)),
                                                  {1500, 1500}, width);
            case Content::Radar:
                break;
        }
        const auto& loop = testing::SharedWorld().Loop;
        return testing::RenderRadarPixels(testing::SharedWorld().Map, PointAlong(loop, along),
                                          width);
    }

    // Back to the radar of a player at 200 pixels along the loop.
    void Restore() {
        along = 200;
        iconic = false;
        rect = platform::ClientRect{0, 0, 1920, 1080};
        content = Content::Radar;
    }

    void Hold(bool hold) {
        std::lock_guard lock(mutex);
        holdCaptures = hold;
        changed.notify_all();
    }
    // Counts captures since the window was made, not since the last call: after one finished
    // frame, the capture of the next one is number 2. There is no timeout, so waiting for a
    // capture that does not start hangs the test.
    void WaitForCapture(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return captures >= count; });
    }

    // Distance along the loop in pixels. Like the other public fields it is read outside the
    // mutex, so it has to be set before a frame starts.
    float along = 200;
    bool iconic = false;
    std::optional<platform::ClientRect> rect = platform::ClientRect{0, 0, 1920, 1080};
    Content content = Content::Radar;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holdCaptures = false;
    int captures = 0;
};

class PositionReaderTest : public ::testing::Test {
protected:
    const testing::SyntheticWorld& world = testing::SharedWorld();
    // Built from world, so it must stay declared after it: members are initialised in declaration
    // order.
    testing::SyntheticRoute route = testing::MakeLoopRoute(world);
    test_support::TempDirectory folder;
    std::shared_ptr<WorldWindow> window = std::make_shared<WorldWindow>();
    std::shared_ptr<testing::RecordingLogger<PositionReader>> logger =
        std::make_shared<testing::RecordingLogger<PositionReader>>();

    void SetUp() override {
        test_support::WriteFileText(folder / "features",
                                    testing::EncodeFeatureFile(testing::SharedWorldFeatures()));
    }

    std::vector<NetworkWorker> Networks() const {
        std::vector<NetworkWorker> networks;
        for (const auto& road : *route.Route->Roads) networks.push_back(ReadNetworkWorker(*road));
        return networks;
    }

    // Nodes that are not stops are dropped first; SplitNodes then cuts the rest into legs. For the
    // loop route this gives two: leg 0 ends at C and leg 1 back at a.
    std::vector<StructuredNode> Legs() const {
        std::vector<std::shared_ptr<contract::Node>> stops;
        for (const auto& node : *route.Route->Nodes) {
            if (node->Stop) stops.push_back(node);
        }
        return SplitNodes(stops);
    }

    std::shared_ptr<contract::Node> Node(const std::string& id) const {
        for (const auto& node : *route.Route->Nodes) {
            if (node->Id == id) return node;
        }
        throw std::invalid_argument(id);
    }

    std::shared_ptr<PositionReader> MakeReader(std::vector<NetworkWorker> networks,
                                               std::vector<StructuredNode> legs, bool load = true) {
        // A test may ask for more networks than there are paths. The last path is repeated until
        // the counts agree, so two paths and three networks would give one repeat. This needs at
        // least one path and has to happen before networks is moved from.
        std::vector<std::shared_ptr<contract::Path>> paths(route.Route->Paths->begin(),
                                                           route.Route->Paths->end());
        while (paths.size() < networks.size()) paths.push_back(paths.back());
        auto reader = std::make_shared<PositionReader>(
            logger, 77, std::move(networks), std::move(legs), paths,
            PositionReader::Services{window, nullptr, "", {folder.Path(), folder / "features"}});
        if (load) {
            EXPECT_TRUE(reader->LoadFeatures());
        }
        logger->Clear();
        return reader;
    }

    std::shared_ptr<PositionReader> MakeReader() { return MakeReader(Networks(), Legs()); }

    // The frame's pieces after its opening one, and whether its line was closed.
    static std::string Pieces(const Entries& entries) {
        // Info pieces are joined as they are, with | where one ends the line; other levels appear
        // as {level:message}. A closing piece "- RETURN LAST WITH ERR" followed by a warning "x"
        // reads "- RETURN LAST WITH ERR|{W:x}".
        std::string text;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            text += entries[i].Level == 'I'
                        ? entries[i].Message
                        : std::string("{") + entries[i].Level + ":" + entries[i].Message + "}";
            if (entries[i].Level == 'I' && entries[i].WithLineEnd) text += "|";
        }
        return text;
    }
};

TEST_F(PositionReaderTest, NothingBeforeTheFeaturesAreLoaded) {
    std::shared_ptr<PositionReader> reader = MakeReader(Networks(), Legs(), false);
    EXPECT_EQ(reader->ComputePlayerPosition(0), nullptr);
    Entries entries = logger->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].Message.substr(0, 3), "\r\n[");
    EXPECT_NE(entries[0].Message.find("] [INFO] [GetPlayerPosition] Interval: "),
              std::string::npos);
    for (const auto& e : entries) EXPECT_FALSE(e.WithCategory || e.WithTime);
    EXPECT_EQ(Pieces(entries), "[Rect:0,0,1920,1080] [Img:242,242] [Mat:,] - RETURN LAST");
    EXPECT_FALSE(reader->IsBusy());
}

TEST_F(PositionReaderTest, ASuccessfulFrameWritesItsWholeLine) {
    std::shared_ptr<PositionReader> reader = MakeReader();
    PositionReader::Reply reply = reader->ComputePlayerPosition(0);
    ASSERT_TRUE(reply);
    std::string pieces = Pieces(logger->Entries());
    EXPECT_EQ(pieces.rfind("[Rect:0,0,1920,1080] [Img:242,242] [Mat:", 0), 0u) << pieces;
    for (const char* piece :
         {"] [Coords:", "] [Points:PON,EPEPON] [Routes:RTE]  [0,b->C,", " [RTP->0, [RTE->"}) {
        EXPECT_NE(pieces.find(piece), std::string::npos) << piece << " in " << pieces;
    }
    EXPECT_EQ(pieces.substr(pieces.size() - 17), " - POINT SUCCESS|");
    EXPECT_EQ(reply->Index, 0);
    EXPECT_EQ(reply->NextStop, "b");
    EXPECT_EQ(reply->Direction, "C");
    // The first frame had no tracked point and no earlier position to start from, hence the flag
    // is off and the way is empty.
    EXPECT_FALSE(reply->IsOptimized);
    EXPECT_TRUE(reply->RouteToPosition->empty());
    ASSERT_TRUE(reply->Angle);
    EXPECT_TRUE(reader->IsTracking());
    EXPECT_FALSE(reader->IsBusy());

    // The next frame carries the way from the previous position and reports tracking.
    window->along = 240;
    PositionReader::Reply next = reader->ComputePlayerPosition(0);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->IsOptimized);
    EXPECT_GE(next->RouteToPosition->size(), 2u);
    EXPECT_LT(next->EndDistance, reply->EndDistance);
}

TEST_F(PositionReaderTest, EveryFailingFrameAnswersThePreviousReply) {
    struct Case {
        const char* name;
        std::function<void(WorldWindow&)> prepare;
        std::int32_t leg;
        std::string pieces;  // after the frame's opening piece; "-" for none at all
        bool tracking;       // whether tracking mode survives the exit
    };
    // The pieces show how far each frame got: a missing client rectangle stops it before [Rect, a
    // missing image prints -1,-1, and Broken prints 242,242 and then fails in the conversion.
    // Tracking is kept where no usable picture arrived, and dropped once a picture was searched or
    // routed without success.
    std::vector<Case> cases{
        {"minimised", [](WorldWindow& w) { w.iconic = true; }, 0, "-", true},
        {"no client rectangle", [](WorldWindow& w) { w.rect.reset(); }, 0, "", true},
        {"empty client area",
         [](WorldWindow& w) {
             w.rect = platform::ClientRect{0, 0, 0, 0};
         },
         0, "[Rect:0,0,0,0] ", true},
        {"no image", [](WorldWindow& w) { w.content = WorldWindow::Content::Nothing; }, 0,
         "[Rect:0,0,1920,1080] [Img:-1,-1] - RETURN LAST", true},
        {"capture fails", [](WorldWindow& w) { w.content = WorldWindow::Content::Failure; }, 0,
         "[Rect:0,0,1920,1080] [Img:-1,-1] - RETURN LAST", true},
        {"image cannot be decoded",
         [](WorldWindow& w) { w.content = WorldWindow::Content::Broken; }, 0,
         "[Img:242,242] [Mat:- RETURN LAST WITH ERR|{W:[GetPlayerPosition] bitmap size does not "
         "match its pixels}",
         true},
        {"menu screen", [](WorldWindow& w) { w.content = WorldWindow::Content::Menu; }, 0,
         "[Rect:0,0,1920,1080] [Img:242,242] [Mat:,] - RETURN LAST", false},
        {"off the leg", [](WorldWindow&) {}, 1,
         "- RETURN LAST WITH WARN|{W:[GetPlayerPosition] Invalid point(s): False True}", false},
        {"backward", [](WorldWindow& w) { w.along = 150; }, 0, "[Routes:RTE] ", false},
    };
    std::shared_ptr<PositionReader> reader = MakeReader();
    for (const Case& c : cases) {
        // A fresh success in normal mode, then the failing frame.
        window->content = WorldWindow::Content::Menu;
        reader->ComputePlayerPosition(0);
        window->Restore();
        PositionReader::Reply first = reader->ComputePlayerPosition(0);
        ASSERT_TRUE(first) << c.name;
        ASSERT_TRUE(reader->IsTracking());
        logger->Clear();
        c.prepare(*window);
        EXPECT_EQ(reader->ComputePlayerPosition(c.leg), first) << c.name;
        Entries entries = logger->Entries();
        if (c.pieces == "-") {
            EXPECT_TRUE(entries.empty()) << c.name;
        } else {
            std::string pieces = Pieces(entries);
            // Compares only the end of the text, as most rows list just their closing pieces.
            // Taking the smaller of the two sizes keeps the start offset from wrapping below zero
            // when the text is shorter than expected; the comparison then simply fails.
            EXPECT_EQ(pieces.substr(pieces.size() - std::min(pieces.size(), c.pieces.size())),
                      c.pieces)
                << c.name << ": " << pieces;
        }
        EXPECT_EQ(reader->IsTracking(), c.tracking) << c.name;
        EXPECT_FALSE(reader->IsBusy()) << c.name;
    }
}

TEST_F(PositionReaderTest, LegsThatDoNotFitTheirNetworks) {
    struct Case {
        const char* name;
        std::vector<StructuredNode> legs;
        std::size_t networks;
        std::int32_t leg;
        std::string warning;
    };
    auto a = Node("a"), b = Node("b"), c = Node("C"), d = Node("d");
    // The player stands at 200, past a and before b. Of the two flags in "Invalid point(s)", a leg
    // without stops turns the second False, while a player off the leg turns the first False in
    // the test above. Stop a does lie on the network but behind the player, so there the points
    // are valid and the route is not.
    std::vector<Case> cases{
        {"more networks than legs of stops", Legs(), 3, 2,
         "[GetPlayerPosition] Invalid index: 2 (0,3|2)"},
        {"a leg without stops",
         {StructuredNode{"C", {}}},
         2,
         0,
         "[GetPlayerPosition] Invalid point(s): True False"},
        {"end stop off the leg",
         {StructuredNode{"d", {a, b, d}}},
         2,
         0,
         "[GetPlayerPosition] Invalid point(s): False"},
        {"end stop behind the player",
         {StructuredNode{"a", {b, a}}},
         2,
         0,
         "[GetPlayerPosition] Invalid RTE"},
    };
    for (const Case& c : cases) {
        std::vector<NetworkWorker> networks = Networks();
        while (networks.size() < c.networks) networks.push_back(networks.back());
        std::shared_ptr<PositionReader> reader = MakeReader(networks, c.legs);
        EXPECT_EQ(reader->ComputePlayerPosition(c.leg), nullptr) << c.name;
        Entries entries = logger->Entries();
        ASSERT_GE(entries.size(), 2u) << c.name;
        EXPECT_EQ(entries.back().Level, 'W') << c.name;
        EXPECT_EQ(entries.back().Message, c.warning) << c.name;
        EXPECT_TRUE(entries.back().WithCategory && entries.back().WithTime &&
                    entries.back().WithLineEnd);
        // The frame's own line is closed first, then the warning follows as a separate full line
        // with category and time.
        EXPECT_EQ(entries[entries.size() - 2].Message, "- RETURN LAST WITH WARN") << c.name;
        EXPECT_FALSE(reader->IsTracking()) << c.name;
    }
}

TEST_F(PositionReaderTest, StopsReachedOnTheWay) {
    std::shared_ptr<PositionReader> reader = MakeReader();
    // Each stage starts afresh in normal mode: a failed frame (a menu on screen) leaves tracking.
    auto frameAt = [&](float along, std::int32_t leg) {
        window->content = WorldWindow::Content::Menu;
        reader->ComputePlayerPosition(leg);
        window->content = WorldWindow::Content::Radar;
        window->along = along;
        return reader->ComputePlayerPosition(leg);
    };
    // Within 100 m of the intermediate stop b: the next stop is C, by the routed distance.
    PositionReader::Reply nearB = frameAt(660, 0);
    ASSERT_TRUE(nearB);
    EXPECT_EQ(nearB->Index, 0);
    EXPECT_EQ(nearB->NextStop, "C");
    EXPECT_NEAR(nearB->NextDistance, nearB->EndDistance, 2);

    // Within 100 m of the leg's last stop: the overlay is sent to the next leg.
    PositionReader::Reply nearC = frameAt(1080, 0);
    ASSERT_TRUE(nearC);
    // 1080 is 20 pixels short of C at 1100. The frame was asked for leg 0 and answers with index
    // 1.
    EXPECT_EQ(nearC->Index, 1);
    EXPECT_EQ(nearC->NextStop, "C");
    EXPECT_EQ(nearC->Direction, "C");

    // On the end stop itself there is no point far enough ahead for a heading.
    PositionReader::Reply onC = frameAt(1100, 0);
    ASSERT_TRUE(onC);
    EXPECT_FALSE(onC->Angle);
    EXPECT_LE(onC->EndDistance, 3);

    // After the last leg, back to the first. (A first frame far from the end of the new leg:
    // one that seemed less than 300 m further from its leg's end than the previous reply
    // would be taken for a step back.)
    ASSERT_TRUE(frameAt(1900, 1));
    PositionReader::Reply nearA = frameAt(testing::PolylineLength(world.Loop) - 40, 1);
    ASSERT_TRUE(nearA);
    // Leg 1 is the last of two, so the next index wraps to 0 instead of becoming 2.
    EXPECT_EQ(nearA->Index, 0);
    EXPECT_EQ(nearA->NextStop, "a");
}

TEST_F(PositionReaderTest, AStopAfterAReachedOneThatCannotBeRoutedTo) {
    // b reached, and the stop after it lies behind the player on the one-way leg.
    auto a = Node("a"), b = Node("b"), c = Node("C");
    std::shared_ptr<PositionReader> reader =
        MakeReader(Networks(), {StructuredNode{"C", {b, a, c}}});
    window->along = 660;
    // No earlier reply exists, so null comes back. Unlike an end stop behind the player, this exit
    // writes no RETURN piece and leaves tracking on.
    EXPECT_EQ(reader->ComputePlayerPosition(0), nullptr);
    EXPECT_EQ(Pieces(logger->Entries()).find("- RETURN"), std::string::npos);
    EXPECT_TRUE(reader->IsTracking());  // exit B keeps tracking mode
    EXPECT_FALSE(reader->IsBusy());
}

TEST_F(PositionReaderTest, OneFrameAtATime) {
    std::shared_ptr<PositionReader> reader = MakeReader();
    PositionReader::Reply first = reader->ComputePlayerPosition(0);
    ASSERT_TRUE(first);
    window->Hold(true);
    window->along = 230;
    std::future<PositionReader::Reply> running = reader->GetPlayerPosition(0);
    // The first frame was capture 1. Waiting for number 2 makes sure the second frame is inside
    // the capture, and so busy, before anything is checked.
    window->WaitForCapture(2);
    EXPECT_TRUE(reader->IsBusy());
    // The held frame has already logged its first pieces and can add none until released, so
    // entries after this could come only from the second call.
    logger->Clear();
    EXPECT_EQ(reader->GetPlayerPosition(0).get(), first);  // answered at once, nothing logged
    EXPECT_TRUE(logger->Entries().empty());

    std::weak_ptr<PositionReader> alive = reader;
    reader.reset();  // dropped while its frame runs: the frame keeps it
    // Has to be checked before the release, since the frame may finish and let go of the reader at
    // any moment afterwards.
    EXPECT_FALSE(alive.expired());
    window->Hold(false);
    PositionReader::Reply second = running.get();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
}

}  // namespace
}  // namespace engine
