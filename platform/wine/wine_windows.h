#pragma once
// Port: the windows of Windows programs run by Wine, as each side names them. A Windows program
// knows a window by its window handle, which means something only inside its own Wine prefix;
// the X desktop, and with it the window lookup and the foreground window, knows the same window
// by its X11 window. A handle handed to a Windows program, or taken from one, is translated here.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/processes/wine_environment.h"

namespace platform {

using WindowId = std::uint64_t;

// A window handle as Windows programs pass it: 32-bit and 64-bit programs share the same value,
// of which only the low 32 bits count.
using WindowHandle = std::uint32_t;

class IWineWindows {
public:
    virtual ~IWineWindows() = default;

    // The handle, inside the prefix of `wine`, of the top-level window that Wine shows as the X11
    // window `window`; nothing when no window of that prefix is shown there, or when the prefix's
    // windows cannot be listed. Runs a Windows program of ours in the prefix with the loader of
    // `wine` and waits for its answer: call it off the UI thread, and only while Wine runs for
    // the prefix (a Windows program of the prefix is running).
    virtual std::optional<WindowHandle> HandleOf(const WineEnvironment& wine, WindowId window) = 0;

    // The X11 window of the top-level window whose handle inside the prefix of `wine` is `handle`
    // (of which only the low 32 bits count); nothing as above. Waits as HandleOf does.
    virtual std::optional<WindowId> X11WindowOf(const WineEnvironment& wine,
                                                std::int64_t handle) = 0;
};

// Asks our process lister (vorlix-lumo-process-list.exe, beside the executable) in the prefix.
std::unique_ptr<IWineWindows> MakeWineWindows();

}  // namespace platform
