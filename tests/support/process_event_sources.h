#pragma once
// Tests that run once with each source of process events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/process_watch/process_events.h"

namespace test_support {

// The source, or nullptr with the reason in `why` when this machine does not let the test open
// it (the kernel's process connector needs the right to it).
inline std::unique_ptr<platform::IProcessEvents> OpenProcessEvents(
    platform::ProcessEventSource source, std::string* why = nullptr) {
    try {
        return platform::MakeProcessEvents(source);
    } catch (const platform::ProcessEventsError& error) {
        if (why) *why = error.what();
        return nullptr;
    }
}

inline auto BothProcessEventSources() {
    return ::testing::Values(platform::ProcessEventSource::KernelConnector,
                             platform::ProcessEventSource::ProcPolling);
}

inline std::string ProcessEventSourceName(
    const ::testing::TestParamInfo<platform::ProcessEventSource>& info) {
    return info.param == platform::ProcessEventSource::KernelConnector ? "KernelConnector"
                                                                       : "ProcPolling";
}

}  // namespace test_support
