#pragma once
// Start-up checks that answer what the test decides, at once or when the test says.
#include <exception>
#include <functional>
#include <string>

#include "host/window/istartup_checks.h"

namespace host::testing {

class FakeStartupChecks final : public IStartupChecks {
public:
    void FindRegion(MainWindow&, std::function<void(std::string)> done) override {
        ++RegionCalls;
        done(Region);
    }
    void CheckForUpdates(MainWindow&, std::function<void(UpdateCheckResult)> done) override {
        done(Update);
    }
    void UpdateOverlay(MainWindow&, std::function<void(bool, std::exception_ptr)> done) override {
        ++OverlayCalls;
        done(OverlayReady, OverlayFailure);
    }

    std::string Region;
    UpdateCheckResult Update = UpdateCheckResult::Current;
    bool OverlayReady = true;
    std::exception_ptr OverlayFailure;
    int RegionCalls = 0;
    int OverlayCalls = 0;
};

}  // namespace host::testing
