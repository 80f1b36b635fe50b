// Replaces the global allocation functions of the test program whose one
// file includes this header (only one file of a program may), so that its
// tests can make allocations fail where a machine out of memory would, and
// watch the code's handling of it at each place it allocates without
// exhausting real memory. That file defines the rule: every allocation asks
// tw6::test::refuseAllocation whether to fail.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "format/AllocationFunctions.h"

namespace tw6::test {

// Whether the allocation of `bytes` bytes now asked for fails.
bool refuseAllocation(std::size_t bytes);

}  // namespace tw6::test

void* tw6::fmt::allocateOrRefuse(std::size_t n) noexcept {
    return tw6::test::refuseAllocation(n) ? nullptr : std::malloc(n == 0 ? 1 : n);
}
