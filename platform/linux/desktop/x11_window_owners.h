#pragma once
// The processes that own X11 windows, as the windows' _NET_WM_PID properties name them.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/processes/process_id.h"

namespace platform::linux_detail {

// The owner of each of `windows` on the desktop named by DISPLAY; windows that do not exist or
// carry no _NET_WM_PID are left out, and so is everything when the desktop cannot be reached.
std::unordered_map<std::uint64_t, ProcessId> ReadWindowOwners(
    const std::vector<std::uint64_t>& windows);

}  // namespace platform::linux_detail
