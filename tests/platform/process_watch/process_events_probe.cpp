// Says which source of process events this process gets when it asks for the best one; the
// process events test runs it without privileges.
#include <iostream>

#include "platform/process_watch/process_events.h"

int main() {
    auto events = platform::MakeProcessEvents();
    std::cout << (events->Source() == platform::ProcessEventSource::KernelConnector ? "connector"
                                                                                    : "polling")
              << "\n"
              << events->Description() << std::endl;
    return 0;
}
