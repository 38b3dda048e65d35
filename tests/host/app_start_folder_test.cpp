// The application as a plain user starts it from a desktop launcher: in "/", a folder the user
// cannot write, with a home folder of the user's own, against a stand-in of the companion
// service. The start-up checks pass, the page loads and talks to the application, the game
// watcher starts and reports a game started then, and the routes and the log go to the user's
// own folder of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "engine/routes/iroute_editor_service.h"
#include "host/app.h"
#include "platform/files/paths.h"
#include "platform/wine/game_install.h"
#include "shared/services/iapp_configuration_service.h"
#include "tests/support/desktop_session.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using test_support::TestReply;

// The web application as the stand-in serves it: it asks the layout's state (which starts the
// game watcher) and stores a nickname.
constexpr const char* kPage = R"(<!doctype html><body><script>
const post = (m) => window.chrome.webview.postMessage(m);
post({Identifier: 'layout', Action: 'initialize', Data: '{}'});
post({Identifier: 'overlay', Action: 'setnickname', Data: JSON.stringify({Value: 'page-loaded'})});
</script></body>)";

const contract::Bytes kKey = {9, 8, 7, 6};
// What an earlier run left in the user's folder, current as the stand-in sees it.
const std::string kInstaller = "the installer of the last run";
const std::string kOverlay = "the overlay program of the last run";

// The game watcher's first line.
constexpr const char* kWatcherLine = "Process starts and stops come from";

// The game's install folder as its installer registered it.
class RegisteredInstall final : public platform::IGameInstall {
public:
    explicit RegisteredInstall(std::string folder) : folder_(std::move(folder)) {}
    std::optional<std::string> InstallFolder() override { return folder_; }

private:
    std::string folder_;
};

// Every log file of the user's logs folder, one after the other.
std::string LogText(const fs::path& logsFolder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logsFolder, error)) {
        text += test_support::ReadFileText(entry.path());
    }
    return text;
}

// Waits until the page has talked to the application and the log shows the start-up checks
// passed; starts the game and waits until the watcher the page started reports it running;
// lists the routes. Answers 0, or the number of the step that failed (told on the standard
// error).
int CheckApplication(test_support::DesktopSession& session, App& app,
                     test_support::FakeGameFolder& game, const fs::path& logs) {
    auto nickName = [] {
        return App::GetService<shared::IAppConfigurationService>()->GetNickName();
    };
    // The page loads only after the start-up checks; a failed check ends the wait at once.
    session.PumpUntil(
        [&] {
            return nickName() == "page-loaded" || LogText(logs).find("failed") != std::string::npos;
        },
        std::chrono::seconds(60));
    if (nickName() != "page-loaded") {
        std::fprintf(stderr, "the page did not talk to the application; the log:\n%s\n",
                     LogText(logs).c_str());
        return 2;
    }
    const bool logged = session.PumpUntil(
        [&] {
            const std::string text = LogText(logs);
            return text.find("Overlay check finished without update") != std::string::npos &&
                   text.find(kWatcherLine) != std::string::npos;
        },
        std::chrono::seconds(30));
    if (!logged) {
        std::fprintf(stderr, "the log lacks the checks or the watcher:\n%s\n",
                     LogText(logs).c_str());
        return 3;
    }
    const auto launcher = game.StartThroughLauncher("gta_sa.exe", {"--window-after", "0"});
    if (!session.PumpUntil([&] { return app.Watcher().State() == shared::ProcessState::Running; },
                           std::chrono::seconds(30))) {
        std::fprintf(stderr, "the watcher did not report the game\n");
        return 5;
    }
    try {
        if (!App::GetService<engine::IRouteEditorService>()->GetRoutes().empty()) return 4;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "listing the routes failed: %s\n", failure.what());
        return 4;
    }
    return 0;
}

// Runs in the child process, as the user: sets the user's environment, leaves in the user's
// folder what an earlier run left there, starts the application in "/" and reports what
// CheckApplication found. The report goes out while the desktop still runs: the toolkit ends
// the process when its display goes, which may come before the process's own end.
void RunApplicationFromRootFolder(const fs::path& home, const ServiceAddresses& addresses,
                                  const std::function<void(int)>& report) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::unsetenv("WINEPREFIX");
    if (::chdir("/") != 0) return report(1);

    const fs::path data = platform::LocalApplicationData();
    const fs::path user = platform::UserProgramFolder(data);
    platform::CreatePrivateFolders(home, home / "runtime");
    platform::CreatePrivateFolders(data, user / "packages");
    test_support::WriteFileText(user / "packages" / "beta.exe", kInstaller);
    test_support::WriteFileText(user / "vorlum3overlay.exe", kOverlay);

    test_support::FakeGameFolder game;
    test_support::DesktopSession session;
    App::Environment environment = App::Environment::ThisDesktop(session.Loop(), addresses);
    environment.GameInstall = std::make_shared<RegisteredInstall>(game.Path().string());
    environment.StartDelay = std::chrono::milliseconds(100);
    App app(std::move(environment));
    app.OnLaunched();
    report(CheckApplication(session, app, game, platform::LogsFolder(data)));
}

class AppStartFolderTest : public ::testing::Test {
protected:
    AppStartFolderTest() {
        server_.Reply("/country/", {.Body = R"({"country":"UA"})"});
        Offer("/api/package/beta", kInstaller);
        Offer("/api/overlay", kOverlay);
        server_.Reply("/app", TestReply{200, kPage, "text/html", {{"Connection", "close"}}});
        addresses_.Scheme = "http";
        addresses_.WebAppHost = "127.0.0.1:" + std::to_string(server_.Port());
        addresses_.ApiHost = addresses_.WebAppHost;
        addresses_.CountryLookupHost = addresses_.WebAppHost + "/country";
    }

    // The service's current file of `endpoint` is `bytes`.
    void Offer(const std::string& endpoint, const std::string& bytes) {
        server_.Reply(endpoint,
                      {.Body = R"({"key":")" + contract::EncodeBase64(kKey) + R"(","checksum":")" +
                               contract::HmacSha256Hex(kKey, bytes) + R"(","url":")" +
                               server_.Url("/files/unused") + R"("})"});
    }

    bool Requested(const std::string& path) const {
        for (const auto& request : server_.Requests()) {
            if (request.Path == path) return true;
        }
        return false;
    }

    test_support::TestHttpServer server_;
    test_support::TempDirectory home_{"lumo-user-home"};
    ServiceAddresses addresses_;
};

TEST_F(AppStartFolderTest, APlainUserStartsItInTheRootFolder) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(::chown(home_.Path().c_str(), test_support::kNobody, test_support::kNobody), 0);
    const bool hadData = fs::exists("/data");
    const bool hadLogs = fs::exists("/logs");

    int found[2];
    ASSERT_EQ(::pipe(found), 0);
    const pid_t child = test_support::StartAsUser(test_support::kNobody, [&] {
        ::close(found[0]);
        auto report = [&](int step) {
            [[maybe_unused]] const ssize_t told = ::write(found[1], &step, sizeof step);
        };
        try {
            RunApplicationFromRootFolder(home_.Path(), addresses_, report);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "the application failed: %s\n", failure.what());
            report(9);
        }
        return 0;
    });
    ::close(found[1]);
    int status = -1;
    const bool reported = ::read(found[0], &status, sizeof status) == sizeof status;
    ::close(found[0]);
    test_support::WaitForChild(child);
    ASSERT_TRUE(reported) << "the child ended without a report";
    ASSERT_EQ(status, 0) << "the child's standard error says why";

    EXPECT_TRUE(Requested("/api/package/beta"));
    EXPECT_TRUE(Requested("/api/overlay"));
    EXPECT_FALSE(Requested("/files/unused"));  // nothing was downloaded
    EXPECT_TRUE(Requested("/app"));

    // The routes and the log in the user's own folder of the program, the user's alone.
    const fs::path user = home_ / "data" / "VORLIXAPP" / "LUMO";
    for (const fs::path& folder : {user / "data" / "routes", user / "logs"}) {
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
        EXPECT_EQ(status.st_uid, test_support::kNobody) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
    const std::string log = LogText(user / "logs");
    EXPECT_NE(log.find("Update check finished without update"), std::string::npos) << log;
    EXPECT_NE(log.find(kWatcherLine), std::string::npos) << log;
    EXPECT_EQ(log.find("Update failed"), std::string::npos) << log;

    // Nothing in the working folder.
    EXPECT_EQ(fs::exists("/data"), hadData);
    EXPECT_EQ(fs::exists("/logs"), hadLogs);
}

}  // namespace
}  // namespace host
