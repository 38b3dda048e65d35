/*
 * Checks window capture against a real X11 window whose pixels are known. A test paints a pattern,
 * captures a part of the client area and compares single pixels by position. Around that, it pins
 * down the answers at the edges: black outside the client area, and an empty result for a window
 * that is minimised, destroyed or out of reach.
 */
#include "platform/desktop/window_capture.h"

#include <gtest/gtest.h>

#include "tests/platform/desktop/x11_test_window.h"
#include "tests/support/scoped_variable.h"

namespace platform {
namespace {

// Builds an opaque picture in which the colour tells the position: red is x, green is y and blue
// is their sum, each cut to 8 bits. Pixel (33, 100) is 0xFF216485, so a capture that is shifted or
// has its axes swapped shows up as a wrong colour.
CapturedImage Gradient(int width, int height) {
    CapturedImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(x & 0xFF) << 16 |
                                   static_cast<std::uint32_t>(y & 0xFF) << 8 |
                                   static_cast<std::uint32_t>((x + y) & 0xFF));
        }
    }
    return image;
}

class WindowCaptureTest : public ::testing::Test {
protected:
    testing::X11TestWindow window{640, 360};
    std::unique_ptr<IWindowCapture> capture = MakeWindowCapture();
};

TEST_F(WindowCaptureTest, ReadsTheClientSizeAndPixels) {
    CapturedImage shown = Gradient(640, 360);
    window.Show(shown);
    std::optional<ClientRect> rect = capture->GetClientRect(window.Id());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->Left, 0);
    EXPECT_EQ(rect->Top, 0);
    EXPECT_EQ(rect->Right, 640);
    EXPECT_EQ(rect->Bottom, 360);

    std::optional<CapturedImage> part = capture->CaptureClientArea(window.Id(), 33, 100, 200, 150);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->Width, 200);
    ASSERT_EQ(part->Height, 150);
    // Corners, edges and a middle row are enough to catch a wrong offset or row length. Pixel (x,
    // y) of the part has to equal (x + 33, y + 100) of the whole picture.
    for (int y : {0, 77, 149}) {
        for (int x : {0, 120, 199}) {
            EXPECT_EQ(part->Pixels[static_cast<std::size_t>(y) * 200 + x],
                      shown.Pixels[static_cast<std::size_t>(y + 100) * 640 + x + 33])
                << x << "," << y;
        }
    }
    EXPECT_FALSE(capture->IsIconic(window.Id()));
}

TEST_F(WindowCaptureTest, OutsideTheClientAreaIsBlack) {
    window.Show(Gradient(640, 360));
    // The area starts at (600, -20), so index 0 lies above the window and row 25 is client row 5.
    // Column 79 there is x = 679, past the width of 640, while column 10 is x = 610.
    std::optional<CapturedImage> part = capture->CaptureClientArea(window.Id(), 600, -20, 80, 40);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Pixels[0], 0xFF000000u);             // above the window
    EXPECT_EQ(part->Pixels[25 * 80 + 79], 0xFF000000u);  // right of it
    EXPECT_NE(part->Pixels[25 * 80 + 10], 0xFF000000u);  // inside: (610, 5)
    // An area wholly outside still gives an image, not an empty result: only the window's state
    // decides whether a capture succeeds.
    std::optional<CapturedImage> beyond =
        capture->CaptureClientArea(window.Id(), 1000, 1000, 10, 10);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->Pixels[0], 0xFF000000u);
}

TEST_F(WindowCaptureTest, MinimisedAndMissingWindows) {
    window.SetIconic(true);
    EXPECT_TRUE(capture->IsIconic(window.Id()));
    EXPECT_FALSE(capture->CaptureClientArea(window.Id(), 0, 0, 10, 10));  // not viewable
    window.SetIconic(false);
    EXPECT_FALSE(capture->IsIconic(window.Id()));

    // Kept from before the destruction, so the calls below name a window that did exist.
    WindowId gone = window.Id();
    window.Destroy();
    EXPECT_FALSE(capture->IsIconic(gone));
    EXPECT_FALSE(capture->GetClientRect(gone));
    EXPECT_FALSE(capture->CaptureClientArea(gone, 0, 0, 10, 10));
    EXPECT_FALSE(capture->GetClientRect(0));
}

// A Wayland session without Xwayland: no window is there to read.
TEST(WindowCaptureWithoutX11Display, FindsNoWindow) {
    const test_support::ScopedVariable display("DISPLAY", std::nullopt);
    // Made after DISPLAY is taken away, so the factory itself has to cope with having no server
    // and still return a usable object.
    std::unique_ptr<IWindowCapture> capture = MakeWindowCapture();
    EXPECT_FALSE(capture->IsIconic(1));
    EXPECT_FALSE(capture->GetClientRect(1));
    EXPECT_FALSE(capture->CaptureClientArea(1, 0, 0, 10, 10));
}

}  // namespace
}  // namespace platform
