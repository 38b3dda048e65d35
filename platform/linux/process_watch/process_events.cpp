/*
 * Chooses where process events come from. A source named outright is opened or its error reaches
 * the caller; Automatic tries the kernel connector and turns to polling when that throws
 * ProcessEventsError.
 */
#include "platform/process_watch/process_events.h"

#include "platform/linux/process_watch/process_event_sources.h"

namespace platform {

std::unique_ptr<IProcessEvents> MakeProcessEvents(ProcessEventSource source) {
    switch (source) {
        case ProcessEventSource::KernelConnector:
            return linux_detail::OpenKernelConnectorEvents();
        case ProcessEventSource::ProcPolling:
            return linux_detail::OpenProcPollingEvents({});
        case ProcessEventSource::Automatic:
            break;
    }
    try {
        return linux_detail::OpenKernelConnectorEvents();
    } catch (const ProcessEventsError& refusal) {
        // The refusal's text ends up in the polling source's description.
        return linux_detail::OpenProcPollingEvents(refusal.what());
    }
}

}  // namespace platform
