/*
 * Drives the default GtkSettings by hand and checks that the theme object turns each write into
 * the right light or dark answer and a call of its changed handler.
 */
#include "platform/desktop/system_theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/support/desktop_session.h"

namespace platform {
namespace {

// The desktop's choices arrive in GTK's settings (from the desktop's settings daemon); the test
// plays that daemon.
TEST(SystemThemeTest, FollowsTheDarkPreferenceAndTheThemeName) {
    auto& session = test_support::DesktopSession::Get();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE,
                 nullptr);
    auto theme = MakeSystemTheme();
    int changes = 0;
    theme->SetChangedHandler([&] { ++changes; });
    EXPECT_EQ(theme->Current(), Theme::Light);

    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    session.PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(theme->Current(), Theme::Dark);
    EXPECT_GE(changes, 1);

    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_EQ(theme->Current(), Theme::Light);
    // The preference is FALSE again by now, so the dark answer below can come only from the theme
    // name. Counting from here shows that the name change is reported by itself, apart from the
    // two preference changes above.
    int before = changes;
    g_object_set(settings, "gtk-theme-name", "Breeze-Dark", nullptr);
    EXPECT_EQ(theme->Current(), Theme::Dark);
    EXPECT_GT(changes, before);
}

}  // namespace
}  // namespace platform
