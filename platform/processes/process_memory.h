#pragma once
// Port: the process's own memory as the system counts it, and how the allocator keeps what
// threads free: in a few shared pools rather than one per thread, and handed back to the system
// after a large working set was released.
#include <cstddef>

namespace platform {

// Bytes of the process's memory resident now.
std::size_t ResidentMemoryBytes();

// Returns the free memory the allocator holds (in every pool) to the system.
void ReleaseFreeMemory();

// Has the allocator serve all threads from a few shared pools instead of a pool per thread, so
// that memory one thread frees serves the others rather than staying with a pool of its own.
// Called first, before other threads start.
void ShareAllocatorPools();

}  // namespace platform
