/*
 * Stands in for the process launcher in tests: both ways of starting end in Start, which records
 * the program and its arguments under a mutex, or throws when Fail is set. No process object is
 * handed back and the exit callback is never called.
 */
#pragma once
// A process launcher that remembers the programs it is asked to start instead of starting them.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processes/process_launcher.h"

namespace host::testing {

class RecordingLauncher final : public platform::IProcessLauncher {
public:
    struct Started {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };

    std::shared_ptr<platform::ILaunchedProcess> Start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      std::function<void()>) override {
        std::lock_guard lock(mutex_);
        // Thrown before the recording, so a failed start does not show up in Starts().
        if (Fail) throw platform::ProcessError("cannot start " + program.string());
        started_.push_back({program, arguments});
        return nullptr;
    }

    std::shared_ptr<platform::ILaunchedProcess> StartInWine(
        const platform::WineEnvironment&, const std::filesystem::path& program,
        const std::vector<std::string>& arguments, std::function<void()> onExited) override {
        // Takes no lock here, because Start locks the same non-recursive mutex. The Wine
        // environment is not recorded.
        return Start(program, arguments, std::move(onExited));
    }

    std::vector<Started> Starts() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // Starting fails with a ProcessError.
    bool Fail = false;

private:
    mutable std::mutex mutex_;
    std::vector<Started> started_;
};

}  // namespace host::testing
