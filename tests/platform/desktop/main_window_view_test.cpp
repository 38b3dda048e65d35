#include "platform/desktop/main_window_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop/window_capture.h"
#include "tests/support/desktop_session.h"
#include "tests/support/either_locale.h"

namespace platform {
namespace {

constexpr Argb kDark{0xFF2C2D32u};
constexpr Argb kLight{0xFFFAF6F0u};
constexpr Argb kBrown{0xFF612718u};

class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view->SetTitle("Vorlix Lumo");
        view->SetFixedSize(1280, 720);
        view->CenterOnScreen();
    }

    void Paint(Argb background, Argb foreground) {
        view->SetBackgroundColor(background);
        view->SetLogoColor(foreground);
        view->SetRingColor(foreground);
        view->SetTextColor(foreground);
        view->SetCaptionButtonColor(foreground);
    }

    CapturedImage Screenshot() {
        session.PumpFor(std::chrono::milliseconds(300));
        auto rect = capture->GetClientRect(view->NativeId());
        EXPECT_TRUE(rect);
        auto image = capture->CaptureClientArea(view->NativeId(), 0, 0, rect->Right, rect->Bottom);
        EXPECT_TRUE(image);
        return *image;
    }

    static std::size_t Count(const CapturedImage& image, Argb color) {
        return static_cast<std::size_t>(
            std::count(image.Pixels.begin(), image.Pixels.end(), color.Value));
    }

    static Argb At(const CapturedImage& image, int x, int y) {
        return Argb{image.Pixels[static_cast<std::size_t>(y) * image.Width + x]};
    }

    test_support::DesktopSession& session = test_support::DesktopSession::Get();
    std::unique_ptr<IMainWindowView> view = MakeMainWindowView();
    std::unique_ptr<IWindowCapture> capture = MakeWindowCapture();
};

// The palette under the test process's own locale and under a decimal comma, as a player's
// desktop sets it: GTK refuses a colour whose alpha is written "1,000".
class MainWindowPaletteTest : public MainWindowViewTest,
                              public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Locales, MainWindowPaletteTest, ::testing::Bool(),
                         test_support::LocaleName);

TEST_P(MainWindowPaletteTest, ShowsAFixedWindowInThePalettesColours) {
    const test_support::ParamLocale locale(GetParam());
    Paint(kDark, kLight);
    view->SetStatusText("Поиск сервера...");
    view->Show();
    ASSERT_TRUE(session.PumpUntil([&] { return view->NativeId() != 0; }));

    CapturedImage dark = Screenshot();
    if (!GetParam())
        test_support::SavePng(dark,
                              test_support::ArtifactsDirectory() / "main_window_view_dark.png");
    EXPECT_EQ(dark.Width, 1280);
    EXPECT_EQ(dark.Height, 720);
    EXPECT_EQ(At(dark, 300, 20), kDark);  // title bar
    EXPECT_EQ(At(dark, 40, 400), kDark);  // loading panel
    EXPECT_EQ(At(dark, 1240, 700), kDark);
    EXPECT_GT(Count(dark, kLight), 500u);  // the logo
    EXPECT_EQ(Count(dark, kBrown), 0u);

    Paint(kLight, kBrown);
    CapturedImage light = Screenshot();
    EXPECT_EQ(At(light, 300, 20), kLight);
    EXPECT_EQ(At(light, 40, 400), kLight);
    EXPECT_GT(Count(light, kBrown), 500u);
    EXPECT_EQ(Count(light, kDark), 0u);
}

TEST_F(MainWindowViewTest, LoadingPanelLinesStartAsTheWindowOpensAndCanBeSwitched) {
    EXPECT_TRUE(view->IsLoadingPanelVisible());
    EXPECT_TRUE(view->IsStatusVisible());
    EXPECT_FALSE(view->IsProgressVisible());
    EXPECT_FALSE(view->IsErrorVisible());
    EXPECT_DOUBLE_EQ(view->RingOpacity(), 1.0);

    view->SetRingOpacity(0);
    view->SetStatusVisible(false);
    view->SetErrorVisible(true);
    view->SetProgressText("Обновление оверлея 42%...");
    EXPECT_DOUBLE_EQ(view->RingOpacity(), 0.0);
    EXPECT_FALSE(view->IsStatusVisible());
    EXPECT_TRUE(view->IsErrorVisible());
    EXPECT_EQ(view->ProgressText(), "Обновление оверлея 42%...");
}

TEST_F(MainWindowViewTest, TheClosingHandlerKeepsOrLetsTheWindowGo) {
    int visibilityChanges = 0;
    view->SetVisibilityChangedHandler([&] { ++visibilityChanges; });
    view->Show();
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(view->IsVisible());
    EXPECT_EQ(visibilityChanges, 1);

    bool cancel = true;
    int asked = 0;
    view->SetClosingHandler([&] {
        ++asked;
        return cancel;
    });
    view->Close();
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(view->IsVisible());

    cancel = false;
    view->Close();
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(view->IsVisible());
    EXPECT_EQ(visibilityChanges, 2);

    view->Show();
    EXPECT_TRUE(view->IsVisible());
}

}  // namespace
}  // namespace platform
