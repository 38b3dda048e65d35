#include "platform/processes/process_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/posix/descriptor.h"

namespace platform {

std::size_t ResidentMemoryBytes() {
    // Sizes in pages: the whole program, then what of it is resident.
    const linux_detail::Descriptor statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    if (statm.Get() < 0) return 0;
    char text[128] = {};
    ssize_t got = 0;
    do {
        got = ::read(statm.Get(), text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    std::size_t size = 0, resident = 0;
    if (std::sscanf(text, "%zu %zu", &size, &resident) != 2) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void ReleaseFreeMemory() {
    malloc_trim(0);
}

void ShareAllocatorPools() {
    // glibc makes up to eight arenas per core, each keeping the working sets its threads freed.
    constexpr int kPools = 2;
    mallopt(M_ARENA_MAX, kPools);
}

}  // namespace platform
