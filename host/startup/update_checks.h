#pragma once
// The installer and overlay-program checks against the companion service: each asks the
// service for the current file's checksum, compares the file kept in the per-user data folder,
// and downloads the file when it is missing or differs. A new installer is verified and started
// silently; a new overlay program is only verified.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/startup/update_display.h"
#include "host/window/istartup_checks.h"
#include "platform/files/walked_folder.h"
#include "platform/network/http_client.h"
#include "platform/processes/process_launcher.h"
#include "platform/wine/wine_environment.h"
#include "shared/services/ilogger.h"

namespace host {

class UpdateChecks {
public:
    struct Dependencies {
        // "https://" + the region prefix ("ru-" or empty) + the web-app host.
        std::function<std::string(std::string_view regionPrefix)> webAppAddress;
        // A new client with default settings for each check request.
        std::function<std::unique_ptr<platform::IHttpClient>()> makeClient;
        // The one client of the downloads (its time-out is an hour).
        std::shared_ptr<platform::IHttpClient> downloadClient;
        std::shared_ptr<platform::IProcessLauncher> launcher;
        // Where a Windows installer runs (the game install's Wine prefix, with the system's
        // Wine); needed only for one.
        std::shared_ptr<platform::IWineEnvironments> wine;
        // The main window's log.
        std::shared_ptr<shared::ILog> log;
        // The per-user local application-data folder ("VORLIXAPP/LUMO/packages" and the user's
        // routes folder live under it). Each check walks its folder from there: the folders
        // made below it are open to this user only, and one of another user's, or a link that
        // another user may have planted on the way, is refused.
        std::filesystem::path localApplicationData;
        // The overlay program file, in or below the local application-data folder.
        std::filesystem::path overlayProgram;
    };

    // The arguments a new installer is started with.
    static constexpr const char* kInstallerArguments[] = {"/VERYSILENT", "/NORESTART", "/NOCANCEL"};

    explicit UpdateChecks(Dependencies dependencies);

    // The installer kept as "VORLIXAPP/LUMO/packages/beta.exe".
    std::filesystem::path InstallerFile() const;

    // Checks the installer: Current when the kept one is the service's, InstallerStarted when a
    // new one was downloaded, verified and started, Failed otherwise (logged, and the display
    // shows the error state). Never throws. Blocks; call it off the UI thread.
    UpdateCheckResult CheckForUpdates(const std::string& regionPrefix, IUpdateDisplay& display);

    // Checks the overlay program: true when it is current, possibly just downloaded and
    // verified; false when the check failed or the download did not verify. Throws what stops
    // the check (no connection, a failed download status, a file that cannot be written).
    // Blocks; call it off the UI thread.
    bool UpdateOverlay(const std::string& regionPrefix, IUpdateDisplay& display);

private:
    UpdateCheckResult CheckInstaller(const std::string& regionPrefix, IUpdateDisplay& display);
    std::string EndpointAddress(const std::string& regionPrefix, std::string_view path) const;
    void RemoveStrayPackages(const platform::WalkedFolder& packages) const;

    Dependencies deps_;
};

}  // namespace host
