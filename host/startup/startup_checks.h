#pragma once
// The main window's region and update checks as its start-up sequence and the overlay launch
// call them: each runs on a background thread, shows its progress in the window's loading panel
// through the UI thread, and answers on the UI thread.
#include <filesystem>
#include <functional>
#include <memory>

#include "host/base/service_addresses.h"
#include "host/startup/region_lookup.h"
#include "host/startup/update_checks.h"
#include "host/window/istartup_checks.h"
#include "platform/desktop/dispatcher.h"
#include "platform/network/http_client.h"
#include "platform/processes/process_launcher.h"
#include "platform/wine/wine_environment.h"
#include "shared/services/ilogger.h"
#include "shared/settings/app_config.h"

namespace host {

class StartupChecks final : public IStartupChecks {
public:
    // Everything the checks talk to, for StartupChecks::Make.
    struct Environment {
        ServiceAddresses addresses;
        std::shared_ptr<shared::AppConfig> config;
        std::shared_ptr<shared::ILogger<MainWindow>> log;
        std::shared_ptr<platform::IDispatcher> dispatcher;
        std::shared_ptr<platform::IProcessLauncher> launcher;
        // Where a Windows installer runs.
        std::shared_ptr<platform::IWineEnvironments> wine;
        // Makes an HTTP client with the given time-out (platform::MakeHttpClient).
        std::function<std::unique_ptr<platform::IHttpClient>(std::chrono::milliseconds)> makeClient;
        std::filesystem::path localApplicationData;
        std::filesystem::path overlayProgram;
        // Runs blocking work off the UI thread.
        std::function<void(std::function<void()>)> runInBackground;
    };

    // The check requests use new clients with the default time-out of 100 seconds; the two
    // downloads share one client whose time-out is an hour.
    static std::shared_ptr<StartupChecks> Make(Environment environment);

    StartupChecks(std::shared_ptr<RegionLookup> region, std::shared_ptr<UpdateChecks> updates,
                  std::shared_ptr<platform::IDispatcher> dispatcher,
                  std::function<void(std::function<void()>)> runInBackground);
    ~StartupChecks() override;

    void FindRegion(MainWindow& window, std::function<void(std::string region)> done) override;
    void CheckForUpdates(MainWindow& window, std::function<void(UpdateCheckResult)> done) override;
    void UpdateOverlay(MainWindow& window,
                       std::function<void(bool ready, std::exception_ptr failure)> done) override;

private:
    // Runs `work` on the UI thread unless these checks (and so their window) are gone.
    std::function<void(std::function<void()>)> PostWhileAlive() const;

    std::shared_ptr<RegionLookup> region_;
    std::shared_ptr<UpdateChecks> updates_;
    std::shared_ptr<platform::IDispatcher> dispatcher_;
    std::function<void(std::function<void()>)> runInBackground_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
