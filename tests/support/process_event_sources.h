#pragma once
// Tests that run once with each source of process events.
#include <gtest/gtest.h>

#include <string>

#include "platform/process_events.h"

namespace test_support {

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
