// The game's window as Linux players have it: a Windows program run by Wine shows it. The window
// lookup finds it by the Linux id of the game, and the capture reads what the game drew.
#include <gtest/gtest.h>

#include "platform/desktop/window_capture.h"
#include "platform/desktop/window_lookup.h"
#include "tests/support/private_display.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_game_folder.h"

namespace {

using namespace std::chrono_literals;

// What the stand-in game shows at (x, y) of its 320 x 240 client area.
std::uint32_t Pattern(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x & 0xFF) << 16 |
           static_cast<std::uint32_t>(y & 0xFF) << 8 | static_cast<std::uint32_t>((x + y) & 0xFF);
}

class WineGameWindow : public ::testing::TestWithParam<bool> {
protected:
    test_support::PrivateDisplay display_;
    test_support::WineGameFolder folder_;
};

TEST_P(WineGameWindow, TheLookupFindsItAndTheCaptureReadsWhatTheGameDrew) {
    std::vector<std::string> arguments = {"--window-after", "0"};
    if (GetParam()) arguments.push_back("--main-thread-exits");
    auto game = folder_.Start("gta_sa.exe", arguments);
    platform::WindowId shown = std::stoull(game->Control.Expect("window"));
    if (GetParam()) game->Control.Expect("main thread exits");

    auto lookup = platform::MakeWindowLookup();
    EXPECT_EQ(lookup->MainWindow(game->Process->Pid()), shown);

    auto capture = platform::MakeWindowCapture();
    auto rect = capture->GetClientRect(shown);
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->Right, 320);
    EXPECT_EQ(rect->Bottom, 240);
    EXPECT_FALSE(capture->IsIconic(shown));
    std::optional<platform::CapturedImage> image;
    bool drawn = test_support::WaitUntil([&] {
        image = capture->CaptureClientArea(shown, 10, 20, 300, 200);
        return image && image->Pixels[0] == Pattern(10, 20);
    });
    ASSERT_TRUE(drawn);
    for (int y : {0, 99, 199}) {
        for (int x : {0, 150, 299}) {
            EXPECT_EQ(image->Pixels[static_cast<std::size_t>(y) * 300 + x], Pattern(x + 10, y + 20))
                << x << "," << y;
        }
    }

    game->Control.RequestStop();
    EXPECT_TRUE(
        test_support::WaitUntil([&] { return lookup->MainWindow(game->Process->Pid()) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(MainThread, WineGameWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EndsFirst" : "Runs";
                         });

}  // namespace
