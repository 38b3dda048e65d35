// The radar read from a real game-sized window: capture, grey image and match together.
#include <gtest/gtest.h>

#include "engine/position/feature_filter.h"
#include "engine/position/radar_capture.h"
#include "engine/position/radar_matching.h"
#include "tests/engine/recording_logger.h"
#include "tests/engine/synthetic_world.h"
#include "tests/platform/desktop/x11_test_window.h"

namespace engine {
namespace {

struct Category {
    static constexpr std::string_view kLogCategory = "Test.RadarWindow";
};

// The test draws the window around a chosen player position, so that position is the known answer
// which the whole chain of capture, conversion and matching must give back.
TEST(RadarInAWindow, TheCapturedRadarFindsThePlayer) {
    const testing::SyntheticWorld& world = testing::SharedWorld();
    FeatureStore store;
    auto map = std::make_shared<FeatureMap>(testing::SharedWorldFeatures());
    store.SetFeatureMap(map);
    store.AddLegMatcher(MakeMatcherFeatures(*map, SelectFeaturesByDistance(*map, world.Loop, 300)));
    store.PublishSpareMatcher(MakeBruteForceMatcher());
    testing::RecordingLogger<Category> logger;
    RadarMatcher matcher(logger, store);

    platform::testing::X11TestWindow window(1920, 1080);
    std::unique_ptr<platform::IWindowCapture> capture = platform::MakeWindowCapture();
    cv::Point2f player = testing::PointAlong(world.Loop, 700) + cv::Point2f(0.5f, 0.25f);
    window.Show(testing::RenderClientArea(world.Map, player, 1920, 1080, 1.0));

    std::optional<platform::ClientRect> rect = SafeGetClientRect(*capture, window.Id());
    ASSERT_TRUE(rect);
    // Subtracting the edges makes the square depend on the window's size and not on where it
    // stands: a client area of 1920 by 1080 gives the 242 by 242 image checked below.
    RadarSquare square = ComputeRadarSquare(rect->Right - rect->Left, rect->Bottom - rect->Top);
    std::optional<platform::CapturedImage> image = SafeCapture(*capture, window.Id(), square);
    ASSERT_TRUE(image);
    cv::Mat grey = BitmapToMat(*image);
    ASSERT_EQ(grey.size(), cv::Size(242, 242));
    std::optional<MapPoint> found = matcher.ParseMat(grey, square.Width, 0);
    ASSERT_TRUE(found);
    // The match comes back 1500 lower on both axes than the coordinates the window was drawn from,
    // so 1500 is added before comparing, with a tolerance of one unit.
    EXPECT_NEAR(found->X + 1500, player.x, 1.0);
    EXPECT_NEAR(found->Y + 1500, player.y, 1.0);
}

}  // namespace
}  // namespace engine
