// The application in a Wayland session without Xwayland: WAYLAND_DISPLAY names the compositor and
// no X11 display is there. The window, its page and the services start; the parts that read
// other programs' windows (the key listener, the key capture, the window capture, the game
// window's look-up) find no window, and the log says once why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/app.h"
#include "platform/files/paths.h"
#include "platform/wine/game_install.h"
#include "shared/keys/key_binder.h"
#include "shared/services/iapp_configuration_service.h"
#include "tests/host/fake_startup_checks.h"
#include "tests/host/test_page.h"
#include "tests/support/desktop_session.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/headless_compositor.h"
#include "tests/support/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using test_support::HeadlessCompositor;

constexpr const char* kNoX11Line =
    "No X11 display (DISPLAY is not set): the key listener, the key capture, the window capture "
    "and the game window's look-up find no window";

// The page asks the layout's state (which starts the game watcher) and for a new overlay key.
constexpr const char* kPageScript = R"(
post({Identifier: 'layout', Action: 'initialize', Data: '{}'});
post({Identifier: 'settings', Action: 'setoverlaykey', Data: '{}'});)";

class RegisteredInstall final : public platform::IGameInstall {
public:
    explicit RegisteredInstall(fs::path folder) : folder_(std::move(folder)) {}
    std::optional<std::string> InstallFolder() override { return folder_.string(); }

private:
    fs::path folder_;
};

// How often `line` stands in the log files of `logs`.
int TimesLogged(const fs::path& logs, const std::string& line) {
    int times = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logs, error)) {
        const std::string text = test_support::ReadFileText(entry.path());
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++times;
        }
    }
    return times;
}

TEST(AppWithoutX11, StartsAndSaysOnceThatNoX11DisplayIsThere) {
    HeadlessCompositor compositor(HeadlessCompositor::Kind::Sway,
                                  HeadlessCompositor::Xwayland::Off);
    test_support::DesktopSession session(compositor);
    test_support::TempDirectory data;
    test_support::FakeGameFolder game;
    testing::TestPage page{kPageScript};
    App::Environment environment = App::Environment::ThisDesktop(session.Loop());
    page.Serve(environment);
    environment.LocalApplicationData = data.Path();
    environment.GameInstall = std::make_shared<RegisteredInstall>(game.Path());
    environment.MakeStartupChecks = [] { return std::make_shared<testing::FakeStartupChecks>(); };
    environment.StartDelay = std::chrono::milliseconds(100);
    App app(std::move(environment));
    app.OnLaunched();
    const fs::path logs = platform::LogsFolder(data.Path());

    // The page talks to the application; the window is on the compositor itself.
    ASSERT_TRUE(page.WaitForReply(session, "layout", "initialize"));
    EXPECT_TRUE(App::MainWindow().IsVisible());
    EXPECT_EQ(App::MainWindow().View().NativeId(), 0u);

    // A game started by its launcher never shows a window the look-up finds.
    const auto launcher = game.StartThroughLauncher("gta_sa.exe", {});
    ASSERT_TRUE(session.PumpUntil(
        [&] { return app.Watcher().State() == shared::ProcessState::Launching; }));
    EXPECT_EQ(app.Watcher().WindowHandle(), 0u);

    // The key capture sees no key; leaving the settings ends it without a change.
    ASSERT_TRUE(session.PumpUntil(
        [] { return App::GetService<shared::KeyBinder>()->CurrentAction() == "overlay"; }));
    App::GetService<shared::IAppConfigurationService>()->CancelKeyBinding();
    ASSERT_TRUE(page.WaitForReply(session, "settings", "setoverlaykey"));
    EXPECT_TRUE(App::GetService<shared::IAppConfigurationService>()->GetOverlayKey()->Bind->IsAlt);

    ASSERT_TRUE(session.PumpUntil([&] { return TimesLogged(logs, kNoX11Line) > 0; }));
    EXPECT_EQ(TimesLogged(logs, kNoX11Line), 1);
}

}  // namespace
}  // namespace host
