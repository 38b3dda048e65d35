#pragma once
// The start-up sequence's checks against the service: where the user is, and whether the kept
// installer and overlay program are current. They run on the UI thread, show their progress in
// the main window's loading panel, and answer through their callback, once, on the UI thread.
#include <exception>
#include <functional>
#include <string>

namespace host {

class MainWindow;

enum class UpdateCheckResult {
    Current,           // the kept installer is the service's: start-up goes on
    Failed,            // the check failed: start-up shows the error state
    InstallerStarted,  // a new installer was downloaded, verified and started: start-up stops
};

class IStartupChecks {
public:
    virtual ~IStartupChecks() = default;

    // Asks the country lookup and stores the region; answers the stored `region` setting ("ru"
    // or empty). Never fails: a failed lookup is logged and the stored value kept or cleared.
    virtual void FindRegion(MainWindow& window, std::function<void(std::string region)> done) = 0;

    // Compares the kept installer with the service's current one; downloads, verifies and
    // starts a new one when it is missing or differs.
    virtual void CheckForUpdates(MainWindow& window,
                                 std::function<void(UpdateCheckResult)> done) = 0;

    // Compares the overlay program with the service's current one and downloads it when it is
    // missing or differs. `done` gets whether the program is ready, or (with `ready` false) the
    // failure that stopped the check.
    virtual void UpdateOverlay(
        MainWindow& window, std::function<void(bool ready, std::exception_ptr failure)> done) = 0;
};

}  // namespace host
