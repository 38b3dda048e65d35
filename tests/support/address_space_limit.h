#pragma once
// Bounds the test process's memory from here on, so that a reader that keeps what it should not
// fails (its allocation is refused) instead of passing on a machine with memory to spare.
#include <cstddef>

namespace test_support {

// From here on the process's address space may grow by at most `headroom` bytes. Not under
// AddressSanitizer, whose shadow memory takes address space beyond any such limit. Each test runs
// in a process of its own, so the limit ends with the test.
void LimitAddressSpaceGrowth(std::size_t headroom);

}  // namespace test_support
