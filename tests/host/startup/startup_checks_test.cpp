/*
 * Takes the main window through its start-up sequence with StartupChecks::Make and a loopback HTTP
 * server in place of the service. A test first scripts the server's replies and any file already
 * on disk, then calls Open(), then pumps the fake dispatcher with RunUiUntil until the view
 * reaches the state it waits for. The checks work on background threads while the view is read on
 * the test's thread, so what they find becomes visible as the queue is run. The outcome is read
 * from the view, the launcher, the log and the server's list of requests.
 */
#include "host/startup/startup_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "host/base/background_task.h"
#include "host/window/main_window.h"
#include "tests/engine/recording_logger.h"
#include "tests/host/fake_dispatcher.h"
#include "tests/host/fake_main_window_view.h"
#include "tests/host/recording_shell.h"
#include "tests/host/startup/recording_launcher.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace host {
namespace {

using engine::testing::RecordingLogger;
using test_support::ReadFileText;
using test_support::TestReply;
using test_support::WriteFileText;

class NoReceiver final : public IMessageReceiverService {
public:
    std::optional<std::string> ExecuteMessage(std::string_view) override { return std::nullopt; }
};

// The service sends this key in base64 (here "CQgHBg==") next to the checksum made with it, so the
// checks can compute the same HMAC over a file.
const contract::Bytes kKey = {9, 8, 7, 6};

// The main window's start-up sequence with the real checks against a local service; the window
// and its web view are fakes, the UI thread is the test's.
class StartupChecksTest : public ::testing::Test {
protected:
    StartupChecksTest() {
        addresses_.Scheme = "http";
        // With the region prefix in front this becomes "ru-app.localhost:<port>", which must still
        // resolve to this machine.
        addresses_.WebAppHost = "app.localhost:" + std::to_string(server_.Port());
        // The host carries a path as well, so the lookup arrives at "/country/", where the tests
        // register its reply.
        addresses_.CountryLookupHost = "127.0.0.1:" + std::to_string(server_.Port()) + "/country";
    }

    // Building the window sets the sequence going, so replies and files have to be in place before
    // this is called.
    void Open() {
        StartupChecks::Environment checks;
        checks.addresses = addresses_;
        checks.config = config_;
        checks.log = logger_;
        checks.dispatcher = dispatcher_;
        checks.launcher = launcher_;
        // The time limit asked for is ignored and ten seconds used instead, so a slow machine does
        // not turn a lookup into a timeout.
        checks.makeClient = [](std::chrono::milliseconds) {
            return platform::MakeHttpClient(std::chrono::seconds(10));
        };
        checks.localApplicationData = data_.Path();
        checks.overlayProgram = Overlay();
        // The checks really run off the test's thread, which is why the tests have to poll with
        // RunUiUntil instead of looking at the view straight after Open().
        checks.runInBackground = [](std::function<void()> work) {
            BackgroundTask::Run(std::move(work));
        };

        MainWindow::Dependencies deps;
        deps.Receiver = std::make_shared<NoReceiver>();
        deps.Config = config_;
        deps.Logger = logger_;
        auto view = std::make_unique<testing::FakeMainWindowView>();
        // The window takes ownership of the view, so the plain pointer is taken before the move
        // and is good only while window_ lives.
        view_ = view.get();
        deps.View = std::move(view);
        deps.Dispatcher = dispatcher_;
        deps.Checks = StartupChecks::Make(std::move(checks));
        deps.Shell = std::make_shared<testing::RecordingShell>();
        deps.ExitApplication = [] {};
        // Unlike the checks' work above, the window's own background work runs at once on the
        // calling thread.
        deps.Background = [](std::function<void()> work) { work(); };
        deps.Addresses = addresses_;
        deps.LocalApplicationData = data_.Path();
        deps.StartDelay = std::chrono::milliseconds(0);
        window_ = std::make_unique<MainWindow>(std::move(deps));
    }

    // Runs the UI thread's queue until `done`; false after ten seconds.
    bool RunUiUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The queue runs before the condition is tested, and the condition before the
            // deadline, so a state reached in the last round still counts.
            dispatcher_->RunAll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void Offer(const std::string& endpoint, const std::string& file, const std::string& bytes) {
        // Each raw string piece ends at )" and the values are pasted in between. Base64 and hex
        // text need no JSON escaping. The file itself is not served by this; a test that expects a
        // download registers `file` separately.
        const std::string body = R"({"key":")" + contract::EncodeBase64(kKey) +
                                 R"(","checksum":")" + contract::HmacSha256Hex(kKey, bytes) +
                                 R"(","url":")" + server_.Url(file) + R"("})";
        server_.Reply(endpoint, {.Body = body});
    }

    std::filesystem::path Installer() const { return data_ / "VORLIXAPP/LUMO/packages/beta.exe"; }
    std::filesystem::path Overlay() const { return data_ / "VORLIXAPP/LUMO/vorlum3overlay.exe"; }

    // Members are destroyed in reverse order, so the window goes before the server, the folder and
    // the fakes it works with. data_ must also stay ahead of config_, whose initializer uses its
    // path.
    test_support::TestHttpServer server_;
    test_support::TempDirectory data_{"lumo-startup"};
    ServiceAddresses addresses_;
    std::shared_ptr<shared::AppConfig> config_ = std::make_shared<shared::AppConfig>(data_.Path());
    std::shared_ptr<RecordingLogger<MainWindow>> logger_ =
        std::make_shared<RecordingLogger<MainWindow>>();
    std::shared_ptr<testing::FakeDispatcher> dispatcher_ =
        std::make_shared<testing::FakeDispatcher>();
    std::shared_ptr<testing::RecordingLauncher> launcher_ =
        std::make_shared<testing::RecordingLauncher>();
    testing::FakeMainWindowView* view_ = nullptr;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(StartupChecksTest, TheRegionsServiceIsCheckedAndAnOverlayDownloadSetsTheLoadingPanelBack) {
    server_.Reply("/country/", {.Body = R"({"country":"RU"})"});
    // The file on disk has the checksum the service offers, so no installer is downloaded and the
    // sequence moves on to the overlay.
    const std::string installer = "the current installer";
    WriteFileText(Installer(), installer);
    Offer("/api/package/beta", "/files/installer", installer);
    // Sent in pieces of 100000, the second piece starts at offset 100000 of 200000, which is the
    // 50% waited for below.
    const std::string overlay(200000, 'o');
    Offer("/api/overlay", "/files/overlay", overlay);
    // The last half of the overlay waits until the window shows the first half.
    auto halfShown = std::make_shared<std::atomic<bool>>(false);
    server_.Reply(
        "/files/overlay",
        {.Body = overlay, .ChunkSize = 100000, .BeforeChunk = [halfShown](std::size_t offset) {
             if (offset == 0) return;
             while (!*halfShown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }});

    Open();
    // While the overlay downloads, the progress line replaces the status line.
    ASSERT_TRUE(RunUiUntil([&] { return view_->Progress == "Обновление оверлея 50%..."; }));
    *halfShown = true;
    // The queue is not run again until the next RunUiUntil, so the view still stands at 50%
    // although the second half may already be arriving.
    EXPECT_TRUE(view_->ProgressVisible);
    EXPECT_FALSE(view_->StatusVisible);
    EXPECT_TRUE(view_->PanelVisible);

    ASSERT_TRUE(RunUiUntil([&] { return view_->Web != nullptr; }));
    // The country "RU" is stored in lower case as the region, and the host prefix is that region
    // with a dash.
    EXPECT_EQ(config_->Windows.Region.Value(), "ru");
    EXPECT_EQ(window_->RegionPrefix(), "ru-");
    EXPECT_EQ(view_->StatusTexts,
              (std::vector<std::string>{"Поиск сервера...", "Проверка обновлений...",
                                        "Загрузка приложения..."}));
    // Exactly as before the check: panel, ring and status line shown, progress and error not.
    EXPECT_TRUE(view_->PanelVisible);
    EXPECT_EQ(view_->Ring, 1);
    EXPECT_TRUE(view_->StatusVisible);
    EXPECT_FALSE(view_->ErrorVisible);
    EXPECT_FALSE(view_->ProgressVisible);
    // Only the line is hidden afterwards; its last text stays.
    EXPECT_EQ(view_->Progress, "Обновление оверлея 100%...");
    EXPECT_EQ(ReadFileText(Overlay()), overlay);
    // The region goes to the two /api/ calls alone, so the country lookup and the file downloads
    // are left out here.
    for (const auto& request : server_.Requests()) {
        if (request.Path.rfind("/api/", 0) == 0) {
            EXPECT_EQ(request.HeaderValue("Host"), "ru-" + addresses_.WebAppHost);
            EXPECT_NE(request.Target.find("?region=ru"), std::string::npos);
        }
    }

    // A null exception reports that the browsing data was cleared, which is what lets the window
    // navigate.
    view_->Web->ClearDone(nullptr);
    EXPECT_EQ(view_->Web->Url,
              "http://ru-app.localhost:" + std::to_string(server_.Port()) + "/app");
}

TEST_F(StartupChecksTest, ANewInstallerIsStartedAndTheSequenceStopsThere) {
    // A failed country lookup does not end the sequence: the prefix stays empty and the update
    // check follows.
    server_.Reply("/country/", {.Status = 404});
    const std::string installer(150000, 'i');
    Offer("/api/package/beta", "/files/installer", installer);
    server_.Reply("/files/installer", {.Body = installer, .ChunkSize = 50000});

    Open();
    ASSERT_TRUE(RunUiUntil([&] { return view_->StatusText() == "Загрузка обновления..."; }));

    const auto& texts = view_->StatusTexts;
    // At least five texts are expected: server search, update check, 0%, 100% and the closing text
    // without a percentage. The pieces are not held back here, so how many percentages come
    // between is left open.
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[2], "Загрузка обновления 0%...");
    EXPECT_EQ(texts[texts.size() - 2], "Загрузка обновления 100%...");
    EXPECT_EQ(launcher_->Starts().size(), 1u);
    EXPECT_EQ(window_->RegionPrefix(), "");
    // No browser was created, so the sequence ended once the installer had been started.
    EXPECT_EQ(view_->Web, nullptr);
    EXPECT_FALSE(view_->InErrorState());
}

TEST_F(StartupChecksTest, AFailedInstallerCheckShowsTheErrorState) {
    // A JSON null is a successful reply that names no country, and the sequence still goes on to
    // the update check.
    server_.Reply("/country/", {.Body = "null"});
    server_.Reply("/api/package/beta", {.Status = 500});

    Open();
    ASSERT_TRUE(RunUiUntil([&] { return view_->InErrorState(); }));
    // The error state leaves the status line at the step that failed.
    EXPECT_EQ(view_->StatusText(), "Проверка обновлений...");
    EXPECT_EQ(view_->Web, nullptr);
    EXPECT_EQ(logger_->Entries().back().Message,
              "Update check failed with code: InternalServerError");
}

}  // namespace
}  // namespace host
