#pragma once
// The two ways the process events are obtained; MakeProcessEvents chooses between them.
#include <memory>
#include <string>

#include "platform/process_watch/process_events.h"

namespace platform::linux_detail {

// The kernel's process connector (netlink). Throws ProcessEventsError when the kernel refuses
// the subscription (no right to it, another PID namespace, a kernel without it).
std::unique_ptr<IProcessEvents> OpenKernelConnectorEvents();

// The process table read every 100 ms; `whyNotConnector` is said in the description.
std::unique_ptr<IProcessEvents> OpenProcPollingEvents(std::string whyNotConnector);

// Hands one event to a handler; what the handler throws stays here.
template <class Handler, class Event>
void Deliver(const Handler& handler, const Event& event) noexcept {
    try {
        if (handler) handler(event);
    } catch (...) {
    }
}

}  // namespace platform::linux_detail
