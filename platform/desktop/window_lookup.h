#pragma once
// Port: the main window of a process on the desktop.
#include <cstdint>
#include <memory>

#include "platform/processes/process_id.h"

namespace platform {

// A window is named by its 64-bit id (on X11 the X window id); 0 names no window.
using WindowId = std::uint64_t;

// Safe to use from several threads at once.
class IWindowLookup {
public:
    virtual ~IWindowLookup() = default;

    // The process's visible top-level window (the topmost one when it has several), or 0 when
    // it shows none or the desktop cannot be reached.
    virtual WindowId MainWindow(ProcessId process) = 0;
};

// Uses the desktop named by DISPLAY, connecting on first use and again after a lost connection.
std::unique_ptr<IWindowLookup> MakeWindowLookup();

}  // namespace platform
