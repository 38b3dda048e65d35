/*
 * Calls the installer check and the overlay check of host::UpdateChecks directly and compares what
 * they leave behind: requests at a loopback server, calls on the display, log lines, files in a
 * temporary folder and programs started. A test registers the service's answer, usually through
 * Offer, and the file to download, then makes the call on its own thread, which returns when the
 * check is done. Server handlers run meanwhile on other threads and hold pieces of a download back
 * until the display has shown a given percentage, so intermediate progress can be tested without
 * timing. The two checks treat failures differently: the installer check turns them into a result,
 * while the overlay check lets exceptions through to its caller.
 */
#include "host/startup/update_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "host/base/service_addresses.h"
#include "host/startup/file_download.h"
#include "tests/engine/recording_logger.h"
#include "tests/host/startup/recording_launcher.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using host::UpdateCheckResult;
using test_support::ReadFileText;
using test_support::TestReply;
using test_support::WriteFileText;

// The recording logger is parameterized by a type with a log category, so this small one takes the
// place of the main window.
struct WindowCategory {
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.MainWindow";
};
using Log = engine::testing::RecordingLogger<WindowCategory>;

// What the checks showed, in order.
class RecordingDisplay final : public host::IUpdateDisplay {
public:
    // The "status " and "progress " prefixes keep the two text lines apart in one ordered list, so
    // a test can also tell which line a percentage was written to.
    void SetStatusText(const std::string& text) override { Add("status " + text); }
    void ShowErrorState() override { Add("error state"); }
    void ShowOverlayDownload() override { Add("overlay download"); }
    void SetProgressText(const std::string& text) override { Add("progress " + text); }
    void RestoreAfterOverlayDownload() override { Add("restore"); }

    // Returns a copy made under the lock, so callers can search and index it while a check is
    // still adding entries.
    std::vector<std::string> Shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    bool Has(const std::string& entry) const {
        const auto shown = Shown();
        return std::find(shown.begin(), shown.end(), entry) != shown.end();
    }
    // Waits until `entry` was shown.
    bool WaitFor(const std::string& entry) const {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first wait, so an entry that was shown earlier is
        // found at once and a notification sent too soon is not lost. The answer is false after
        // ten seconds without it.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(shown_.begin(), shown_.end(), entry) != shown_.end();
        });
    }

private:
    void Add(std::string entry) {
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(std::move(entry));
        }
        // Notifying after the lock is released lets the woken thread take the mutex straight away.
        // It is notify_all because waiters may be looking for different entries.
        changed_.notify_all();
    }

    // Mutable because the const readers have to lock the mutex and wait on the condition variable.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> shown_;
};

const contract::Bytes kKey = {1, 2, 3, 4, 5, 6, 7, 8};

// The hex digits are in lower case; the upper-case test depends on that to get a text that differs
// from the computed one.
std::string Checksum(const std::string& bytes) {
    return contract::HmacSha256Hex(kKey, bytes);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Fills the file with a pattern of period 97, so Program(3, 'a') is "abc" and another seed gives
// other bytes at the same size. The period does not divide the piece sizes used below (100000
// leaves 90), so pieces that were lost or put in the wrong order would change the contents.
std::string Program(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 97);
    return bytes;
}

class UpdateChecksTest : public testing::Test {
protected:
    UpdateChecksTest() {
        addresses_.Scheme = "http";
        // Any name below "localhost" reaches this machine, the region's "ru-" variant too.
        addresses_.WebAppHost = "app.localhost:" + std::to_string(server_.Port());
        host::UpdateChecks::Dependencies deps;
        // The addresses are captured by copy, after the scheme and host were set. A later change
        // to addresses_ would not reach the checks.
        deps.webAppAddress = [addresses = addresses_](std::string_view prefix) {
            return addresses.WebApp(prefix);
        };
        deps.makeClient = [] { return platform::MakeHttpClient(std::chrono::seconds(10)); };
        deps.downloadClient = platform::MakeHttpClient(std::chrono::seconds(10));
        deps.launcher = launcher_;
        deps.log = log_;
        deps.localApplicationData = data_.Path();
        // The overlay's path is handed over, while the installer's is worked out by the checks
        // from the folder above and read back through InstallerFile().
        deps.overlayProgram = data_ / "VORLIXAPP/LUMO/vorlum3overlay.exe";
        checks_ = std::make_unique<host::UpdateChecks>(std::move(deps));
    }

    // The service names `file` for download under the checksum `checksum`.
    void Offer(const std::string& endpoint, const std::string& checksum,
               const std::string& file = "/files/download") {
        // The checksum is taken as given, not computed from a file, so a test can offer one in
        // another case or one that the served bytes will not match.
        const std::string body = R"({"key":")" + contract::EncodeBase64(kKey) +
                                 R"(","checksum":")" + checksum + R"(","url":")" +
                                 server_.Url(file) + R"("})";
        server_.Reply(endpoint, {.Body = body, .ContentType = "application/json"});
    }

    // Puts the level letter in front of the message, as in "I Update check finished without
    // update", so one comparison covers level, text and order.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : log_->Entries())
            lines.push_back(std::string(1, entry.Level) + " " + entry.Message);
        return lines;
    }

    std::size_t RequestsFor(const std::string& path) const {
        const auto requests = server_.Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& r) { return r.Path == path; });
    }

    // Asks the checks for the path, so it can be used only once checks_ has been made.
    fs::path Installer() const { return checks_->InstallerFile(); }
    fs::path Overlay() const { return data_ / "VORLIXAPP/LUMO/vorlum3overlay.exe"; }

    // The server and folder come first because the constructor needs the port and the path.
    // checks_ comes last and is therefore destroyed before what it works with.
    test_support::TestHttpServer server_;
    test_support::TempDirectory data_{"lumo-updates"};
    host::ServiceAddresses addresses_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::shared_ptr<host::testing::RecordingLauncher> launcher_ =
        std::make_shared<host::testing::RecordingLauncher>();
    RecordingDisplay display_;
    std::unique_ptr<host::UpdateChecks> checks_;
};

TEST_F(UpdateChecksTest, EndpointsTakeTheRegionsHostAndQuery) {
    const std::string port = std::to_string(server_.Port());
    // A 404 ends each check after its one request, so two prefixes with two checks each give
    // exactly four requests, in the order of the calls.
    server_.Reply("/api/package/beta", {.Status = 404});
    server_.Reply("/api/overlay", {.Status = 404});
    for (const std::string prefix : {"ru-", ""}) {
        checks_->CheckForUpdates(prefix, display_);
        checks_->UpdateOverlay(prefix, display_);
    }
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The prefix "ru-" goes in front of the host as it is, but into the query without its dash.
    // With an empty prefix the query is left out altogether.
    const std::pair<std::string, std::string> expected[] = {
        {"ru-app.localhost:" + port, "/api/package/beta?region=ru"},
        {"ru-app.localhost:" + port, "/api/overlay?region=ru"},
        {"app.localhost:" + port, "/api/package/beta"},
        {"app.localhost:" + port, "/api/overlay"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].HeaderValue("Host"), expected[i].first);
        EXPECT_EQ(requests[i].Target, expected[i].second);
        EXPECT_EQ(requests[i].Method, "GET");
    }
}

TEST_F(UpdateChecksTest, ACurrentInstallerIsKeptAndOtherPackagesAreCleared) {
    const std::string installer = Program(5000, 'a');
    WriteFileText(Installer(), installer);
    const fs::path packages = Installer().parent_path();
    // These are cleared because their extension is not exactly ".exe". "OLD.EXE" and "setup.Exe"
    // pin that the comparison is case-sensitive, and the last two names have no real extension.
    for (const char* stray : {"notes.txt", "OLD.EXE", "setup.Exe", "trailing.", "noext"}) {
        WriteFileText(packages / stray, "x");
    }
    // Another program is kept although it is not the installer, and so is a folder, even one whose
    // name ends in ".txt".
    WriteFileText(packages / "other.exe", "kept");
    fs::create_directories(packages / "folder.txt");
    Offer("/api/package/beta", Checksum(installer));

    EXPECT_EQ(checks_->CheckForUpdates("", display_), UpdateCheckResult::Current);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(packages))
        left.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so the names are sorted before
    // they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"beta.exe", "folder.txt", "other.exe"}));
    EXPECT_EQ(ReadFileText(Installer()), installer);
    // Nothing in the test makes this folder: the check creates it even when there is nothing to
    // update.
    EXPECT_TRUE(fs::is_directory(data_ / "VORLIXAPP/LUMO/data/routes"));
    EXPECT_EQ(RequestsFor("/files/download"), 0u);
    EXPECT_TRUE(display_.Shown().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"I Update check finished without update"});
    EXPECT_TRUE(launcher_->Starts().empty());
}

TEST_F(UpdateChecksTest, AMissingInstallerIsDownloadedWithItsPercentageVerifiedAndStarted) {
    const std::string installer = Program(300000, 'b');
    Offer("/api/package/beta", Checksum(installer));
    // The body comes slowly: each piece waits until the status line showed the one before.
    server_.Reply(
        "/files/download",
        {.Body = installer, .ChunkSize = 100000, .BeforeChunk = [this](std::size_t offset) {
             // Nothing was sent before the first piece, so there is no percentage to wait for.
             if (offset == 0) return;
             // Integer division rounds down as the expected texts do: offset 100000 gives 33 and
             // offset 200000 gives 66.
             const int percent = static_cast<int>(offset * 100 / 300000);
             // The result is not used. After ten seconds the piece is sent anyway, and the
             // expectations on 33% and 66% below settle the matter.
             display_.WaitFor("status Загрузка обновления " + std::to_string(percent) + "%...");
         }});

    EXPECT_EQ(checks_->CheckForUpdates("", display_), UpdateCheckResult::InstallerStarted);

    const auto shown = display_.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "status Загрузка обновления 0%...");
    EXPECT_TRUE(display_.Has("status Загрузка обновления 33%..."));
    EXPECT_TRUE(display_.Has("status Загрузка обновления 66%..."));
    EXPECT_EQ(shown.back(), "status Загрузка обновления 100%...");
    EXPECT_EQ(ReadFileText(Installer()), installer);
    // The folders made on the way are the user's own.
    for (const fs::path& folder :
         {data_ / "VORLIXAPP", data_ / "VORLIXAPP/LUMO", Installer().parent_path()}) {
        // The mode is octal: read, write and search for the owner, nothing for group and others.
        EXPECT_EQ(test_support::FileMode(folder), 0700u) << folder;
    }
    ASSERT_EQ(launcher_->Starts().size(), 1u);
    EXPECT_EQ(launcher_->Starts()[0].program, Installer());
    EXPECT_EQ(launcher_->Starts()[0].arguments,
              (std::vector<std::string>{"/VERYSILENT", "/NORESTART", "/NOCANCEL"}));
    // The finding is logged before the download and start are through, so "finished with update"
    // comes first and says nothing about whether the installer ran.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"I Update check finished with update",
                                                    "I Starting update process"}));
}

TEST_F(UpdateChecksTest, AnUpperCaseChecksumDownloadsEveryTimeAndIsAcceptedAfterTheDownload) {
    const std::string installer = Program(1000, 'c');
    const std::string overlay = Program(2000, 'd');
    // Both files already hold the offered bytes, so the letter case of the checksum is the only
    // difference. The comparison with the file on disk is exact and asks for a download ("ab12" is
    // not "AB12"), while the one after the download ignores case and accepts it.
    WriteFileText(Installer(), installer);
    WriteFileText(Overlay(), overlay);
    Offer("/api/package/beta", Upper(Checksum(installer)), "/files/installer");
    Offer("/api/overlay", Upper(Checksum(overlay)), "/files/overlay");
    server_.Reply("/files/installer", {.Body = installer});
    server_.Reply("/files/overlay", {.Body = overlay});

    EXPECT_EQ(checks_->CheckForUpdates("", display_), UpdateCheckResult::InstallerStarted);
    EXPECT_TRUE(checks_->UpdateOverlay("", display_));
    EXPECT_EQ(RequestsFor("/files/installer"), 1u);
    EXPECT_EQ(RequestsFor("/files/overlay"), 1u);
    EXPECT_EQ(launcher_->Starts().size(), 1u);
}

TEST_F(UpdateChecksTest, ADownloadWithoutALengthLeavesTheStatusAtZero) {
    const std::string installer = Program(200000, 'e');
    Offer("/api/package/beta", Checksum(installer));
    // Without a Content-Length there is no total to take a percentage of, so the 0% written at the
    // start remains the only entry; not even 100% follows.
    server_.Reply("/files/download",
                  {.Body = installer, .WithContentLength = false, .ChunkSize = 50000});

    EXPECT_EQ(checks_->CheckForUpdates("", display_), UpdateCheckResult::InstallerStarted);
    EXPECT_EQ(display_.Shown(), std::vector<std::string>{"status Загрузка обновления 0%..."});
    EXPECT_EQ(ReadFileText(Installer()), installer);
}

TEST_F(UpdateChecksTest, EveryFailureOfTheInstallerCheckAnswersFailed) {
    const std::string installer = Program(4000, 'f');
    // One failing setup and what it should leave. logLine holds only the beginning of the last log
    // line, because some messages go on with the text of an exception.
    struct Case {
        std::string name;
        TestReply check;
        TestReply download;
        bool launcherFails;
        std::string logLine;  // its start
        bool errorState;
    };
    // Builds the same JSON as Offer, but as a value that can stand in the table.
    auto dto = [&](const std::string& checksum) {
        return TestReply{.Body = R"({"key":")" + contract::EncodeBase64(kKey) +
                                 R"(","checksum":")" + checksum + R"(","url":")" +
                                 server_.Url("/files/download") + R"("})"};
    };
    // Two of the cases log a warning and leave the display without the error state: a null answer
    // and a checksum that does not match. An HTTP error status or an exception shows it.
    const Case cases[] = {
        {"check status",
         {.Status = 404},
         {},
         false,
         "W Update check failed with code: NotFound",
         true},
        {"null dto", {.Body = "null"}, {}, false, "W Update check failed: dto is missing", false},
        {"unreadable dto",
         {.Body = R"({"key":"AQID","checksum":"00"})"},
         {},
         false,
         "E Update failed: ",
         true},
        {"null key",
         {.Body = R"({"key":null,"checksum":"00","url":"x"})"},
         {},
         false,
         "E Update failed: ",
         true},
        {"download status",
         dto(Checksum(installer)),
         {.Status = 500},
         false,
         "E Update failed: Response status code does not indicate success: 500 "
         "(InternalServerError).",
         true},
        {"no match",
         dto(Checksum(installer)),
         {.Body = installer + "x"},
         false,
         "W Update downloading failed checksum mismatch",
         false},
        {"installer does not start",
         dto(Checksum(installer)),
         {.Body = installer},
         true,
         "E Update failed: cannot start",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a file left by an earlier case could pass for the current installer and
        // the download would never be tried.
        fs::remove_all(Installer().parent_path());
        log_->Clear();
        RecordingDisplay display;
        server_.Reply("/api/package/beta", c.check);
        server_.Reply("/files/download", c.download);
        launcher_->Fail = c.launcherFails;

        EXPECT_EQ(checks_->CheckForUpdates("", display), UpdateCheckResult::Failed);

        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 looks only at the start of the line, so this is a starts-with
        // test.
        EXPECT_EQ(lines.back().rfind(c.logLine, 0), 0u) << lines.back();
        EXPECT_EQ(display.Has("error state"), c.errorState);
        // Holds for the last case as well: a launcher set to fail records no start.
        EXPECT_TRUE(launcher_->Starts().empty());
    }
    // A download that does not verify stays for the next check to compare.
    EXPECT_EQ(ReadFileText(Installer()), installer);

    // With the server gone the request itself fails, which is caught and logged like the other
    // exceptions. The cases used displays of their own, so the error state found in display_ comes
    // from this call.
    server_.Stop();
    log_->Clear();
    EXPECT_EQ(checks_->CheckForUpdates("", display_), UpdateCheckResult::Failed);
    EXPECT_EQ(LogLines().back().rfind("E Update failed: ", 0), 0u);
    EXPECT_TRUE(display_.Has("error state"));
}

TEST_F(UpdateChecksTest, AnOverlayDownloadShowsItsProgressAndSetsTheDisplayBack) {
    const std::string overlay = Program(250000, 'g');
    // Its checksum differs from the offered one, so the overlay counts as outdated and is
    // replaced.
    WriteFileText(Overlay(), "an older overlay");
    Offer("/api/overlay", Checksum(overlay));
    server_.Reply("/files/download",
                  {.Body = overlay, .ChunkSize = 125000, .BeforeChunk = [this](std::size_t offset) {
                       // The second piece starts at 125000 of 250000 bytes, so it waits for 50%.
                       if (offset > 0) display_.WaitFor("progress Обновление оверлея 50%...");
                   }});

    EXPECT_TRUE(checks_->UpdateOverlay("ru-", display_));

    const auto shown = display_.Shown();
    // At least five entries: the switch to the download display, 0%, 50%, 100% and the restore,
    // which comes last.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], "overlay download");
    EXPECT_EQ(shown[1], "progress Обновление оверлея 0%...");
    EXPECT_TRUE(display_.Has("progress Обновление оверлея 50%..."));
    EXPECT_EQ(shown[shown.size() - 2], "progress Обновление оверлея 100%...");
    EXPECT_EQ(shown.back(), "restore");
    EXPECT_EQ(ReadFileText(Overlay()), overlay);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"I Overlay check finished with update",
                                                    "I Overlay downloading finished"}));

    // Now current: nothing is downloaded or shown.
    RecordingDisplay again;
    log_->Clear();
    EXPECT_TRUE(checks_->UpdateOverlay("ru-", again));
    EXPECT_TRUE(again.Shown().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"I Overlay check finished without update"});
    // The count covers both calls, so the second one downloaded nothing.
    EXPECT_EQ(RequestsFor("/files/download"), 1u);
}

TEST_F(UpdateChecksTest, OverlayCheckFailuresAnswerNoOrReachTheCaller) {
    const std::string overlay = Program(3000, 'h');
    auto offer = [&](const std::string& checksum) { Offer("/api/overlay", checksum); };

    // A bad status or a null answer is only logged and answered with false. The display is not
    // touched, whereas the installer check shows the error state for a bad status.
    server_.Reply("/api/overlay", {.Status = 503});
    EXPECT_FALSE(checks_->UpdateOverlay("", display_));
    server_.Reply("/api/overlay", {.Body = "null"});
    EXPECT_FALSE(checks_->UpdateOverlay("", display_));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"W Overlay check failed with code: ServiceUnavailable",
                                        "W Overlay check failed: dto is missing"}));
    EXPECT_TRUE(display_.Shown().empty());

    // A download that does not verify: the download display stays.
    offer(Checksum(overlay));
    server_.Reply("/files/download", {.Body = overlay + "tampered"});
    EXPECT_FALSE(checks_->UpdateOverlay("", display_));
    EXPECT_EQ(LogLines().back(), "W Overlay downloading failed checksum mismatch");
    EXPECT_EQ(display_.Shown().front(), "overlay download");
    // Restoring belongs to a verified download. After a mismatch the caller gets false with the
    // progress display still up.
    EXPECT_FALSE(display_.Has("restore"));

    // What stops the check is not caught.
    server_.Reply("/files/download", {.Status = 404});
    // No overlay with the offered checksum is on disk, so the check gets as far as the download,
    // and its 404 leaves UpdateOverlay as an exception. The same goes for an answer that is not
    // JSON and for a lost connection below.
    EXPECT_THROW(checks_->UpdateOverlay("", display_), host::DownloadStatusError);
    server_.Reply("/api/overlay", {.Body = "{not json"});
    EXPECT_THROW(checks_->UpdateOverlay("", display_), std::exception);
    server_.Stop();
    EXPECT_THROW(checks_->UpdateOverlay("", display_), platform::HttpError);
}

}  // namespace
