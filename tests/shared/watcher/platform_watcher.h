#pragma once
// A process watcher over the real platform (the given source of process events, the process
// table, the X11 desktop) that writes nothing to the log, for the tests and benchmarks that run
// real games.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "shared/watcher/process_watcher.h"

namespace shared::testing {

class SilentWatcherLogger : public ILogger<ProcessWatcher> {
public:
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
};

inline std::unique_ptr<ProcessWatcher> MakePlatformWatcher(
    std::optional<std::string> installFolder, std::unique_ptr<platform::IProcessEvents> events,
    std::ostream& console) {
    return std::make_unique<ProcessWatcher>(
        std::move(installFolder),
        ProcessWatcher::Platform{std::move(events), platform::MakeProcessQuery(),
                                 platform::MakeWindowLookup()},
        std::make_shared<SilentWatcherLogger>(), console);
}

}  // namespace shared::testing
