/*
 * Checks the steps from a client area to a grey radar image: the square's geometry, the guarded
 * window calls and the conversion of captured pixels. The window calls run against a mock, so a
 * test can prove that a call was not made, or make it throw.
 */
#include "engine/position/radar_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace engine {
namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

class FakeWindowCapture : public platform::IWindowCapture {
public:
    MOCK_METHOD(bool, IsIconic, (platform::WindowId), (override));
    MOCK_METHOD(std::optional<platform::ClientRect>, GetClientRect, (platform::WindowId),
                (override));
    MOCK_METHOD(std::optional<platform::CapturedImage>, CaptureClientArea,
                (platform::WindowId, std::int32_t, std::int32_t, std::int32_t, std::int32_t),
                (override));
};

TEST(RadarSquare, ScalesWithTheClientWidthOnly) {
    struct Case {
        std::int32_t width, height;
        RadarSquare expected;
    };
    // The expected rows fit X = 33 and Y = height - side - 26, with the side taken from the width
    // alone: 1080 - 242 - 26 = 812. A low client gives a negative Y, 200 - 242 - 26 = -68, which
    // is not clamped.
    for (Case c : {Case{1920, 1080, {33, 812, 242, 242}}, Case{2560, 1440, {33, 1092, 322, 322}},
                   Case{1366, 768, {33, 570, 172, 172}}, Case{1280, 1080, {33, 893, 161, 161}},
                   Case{1920, 200, {33, -68, 242, 242}}, Case{7, 100, {33, 74, 0, 0}}}) {
        RadarSquare s = ComputeRadarSquare(c.width, c.height);
        EXPECT_EQ(s.X, c.expected.X) << c.width << "x" << c.height;
        EXPECT_EQ(s.Y, c.expected.Y) << c.width << "x" << c.height;
        EXPECT_EQ(s.Width, c.expected.Width) << c.width << "x" << c.height;
        EXPECT_EQ(s.Height, c.expected.Height) << c.width << "x" << c.height;
    }
}

TEST(SafeWindowCalls, NoWindowAndFailuresGiveNothing) {
    FakeWindowCapture capture;
    // A zero window or an empty square has to be turned away before the window is asked, hence
    // zero expected calls.
    EXPECT_CALL(capture, GetClientRect(_)).Times(0);
    EXPECT_CALL(capture, CaptureClientArea(_, _, _, _, _)).Times(0);
    EXPECT_FALSE(SafeGetClientRect(capture, 0));
    EXPECT_FALSE(SafeCapture(capture, 0, {33, 812, 242, 242}));
    EXPECT_FALSE(SafeCapture(capture, 5, {33, 812, 0, 0}));  // a client narrower than 8 pixels
    ::testing::Mock::VerifyAndClearExpectations(&capture);

    // The actions run in order: the first call throws and must come back empty, the second shows
    // that the failure leaves nothing behind.
    EXPECT_CALL(capture, GetClientRect(5))
        .WillOnce(Throw(std::runtime_error("gone")))
        .WillOnce(Return(platform::ClientRect{0, 0, 1920, 1080}));
    EXPECT_FALSE(SafeGetClientRect(capture, 5));
    std::optional<platform::ClientRect> rect = SafeGetClientRect(capture, 5);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->Right, 1920);

    EXPECT_CALL(capture, CaptureClientArea(5, 33, 812, 242, 242))
        .WillOnce(Throw(std::runtime_error("gone")));
    EXPECT_FALSE(SafeCapture(capture, 5, {33, 812, 242, 242}));
}

TEST(BitmapToMat, GivesTheGreyImageOfTheCapture) {
    platform::CapturedImage image;
    image.Width = 242;
    image.Height = 242;
    image.Pixels.assign(242 * 242, 0xFF000000u);
    image.Pixels[0] = 0xFFFFFFFFu;                // top-left white
    image.Pixels[241 * 242 + 241] = 0xFF808080u;  // bottom-right grey
    image.Pixels[242 + 3] = 0xFFFF0000u;          // pure red at (3, 1)
    cv::Mat grey = BitmapToMat(image);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(grey.size(), cv::Size(242, 242));
    EXPECT_EQ(grey.at<uchar>(0, 0), 255);
    EXPECT_EQ(grey.at<uchar>(241, 241), 128);
    // 255 * 0.299 = 76.2, so 76; with red and blue swapped it would be 29. at takes the row before
    // the column, so (1, 3) is the pixel stored at 242 + 3.
    EXPECT_EQ(grey.at<uchar>(1, 3), 76);  // 0.299 of full red
    EXPECT_EQ(grey.at<uchar>(5, 5), 0);
}

}  // namespace
}  // namespace engine
