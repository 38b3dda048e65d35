#pragma once
// Port type: a process's id as the system names it, for every port that names processes (the
// processes, their events and queries, the windows they own, where their Windows programs run).
#include <cstdint>

namespace platform {

using ProcessId = std::int32_t;

}  // namespace platform
