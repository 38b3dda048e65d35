/*
 * Caps the process's address space at its present size plus the headroom.
 */
#include "tests/support/address_space_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace test_support {

void LimitAddressSpaceGrowth(std::size_t headroom) {
#if !defined(__SANITIZE_ADDRESS__)
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    // Soft and hard limit are equal, so an unprivileged process can't raise it again.
    const rlimit both{limit, limit};
    ::setrlimit(RLIMIT_AS, &both);
#else
    (void)headroom;
#endif
}

}  // namespace test_support
