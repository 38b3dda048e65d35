#include "platform/processes/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace platform {

std::size_t ResidentMemoryBytes() {
    // Sizes in pages: the whole program, then what of it is resident.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void ReleaseFreeMemory() { malloc_trim(0); }

void ShareAllocatorPools() {
    // glibc makes up to eight arenas per core, each keeping the working sets its threads freed.
    constexpr int kPools = 2;
    mallopt(M_ARENA_MAX, kPools);
}

}  // namespace platform
