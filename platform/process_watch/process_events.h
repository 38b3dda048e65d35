#pragma once
// Port: starts and stops of processes anywhere on the machine, as they happen.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/process_watch/process_query.h"

namespace platform {

// A process took on a program: its id, the id of the process that started it (0 when unknown),
// and the full path of its program file (for a Windows program run by Wine, the Windows path it
// was run as). For a Windows program that another Windows program started, the starter is that
// program, as Wine knows it, although Wine forks it from elsewhere.
struct ProcessStartEvent {
    ProcessId Id = 0;
    ProcessId ParentId = 0;
    std::string ImageFileName;
};

struct ProcessStopEvent {
    ProcessId Id = 0;
};

// The chosen event source cannot be opened.
class ProcessEventsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ProcessEventSource {
    Automatic,        // the kernel's process events when permitted, otherwise polling
    KernelConnector,  // the kernel's process events; fails without the right to them
    ProcPolling,      // the process table read every 100 ms
};

class IProcessEvents {
public:
    virtual ~IProcessEvents() = default;

    // The source in use (never Automatic).
    virtual ProcessEventSource Source() const = 0;

    // One sentence for the log: which source is in use and, after a fallback, why.
    virtual std::string Description() const = 0;

    // Starts delivering events; call once. Both handlers run on the source's own thread, one
    // event at a time, until the object is destroyed. Events from before the call are not
    // delivered. An exception thrown by a handler is dropped. A process has stopped when its
    // last thread has ended (its first thread may end long before). The start of a Windows
    // program may come a moment late, once Wine has told who started it.
    virtual void Start(std::function<void(const ProcessStartEvent&)> onStart,
                       std::function<void(const ProcessStopEvent&)> onStop) = 0;

    // Where the source tells, once for each reason, what keeps it from telling an event as it
    // should (Wine could not be asked who started a Windows program): one sentence for the log,
    // on the source's thread. Call before Start; a source without such trouble ignores it.
    virtual void OnTrouble(std::function<void(const std::string&)> handler) { (void)handler; }
};

// Opens the source now (so a refusal shows at once). Throws ProcessEventsError when the
// requested source, or with Automatic both sources, cannot be opened.
std::unique_ptr<IProcessEvents> MakeProcessEvents(
    ProcessEventSource source = ProcessEventSource::Automatic);

}  // namespace platform
