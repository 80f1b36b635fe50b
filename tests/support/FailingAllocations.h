// Replaces the global allocation functions of the test program whose one
// file includes this header (only one file of a program may), so that its
// tests can make allocations fail where a machine out of memory would, and
// watch the code's handling of it at each place it allocates without
// exhausting real memory. That file defines the rule: every allocation asks
// tw6::test::refuseAllocation whether to fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tw6::test {

// Whether the allocation of `bytes` bytes now asked for fails.
bool refuseAllocation(std::size_t bytes);

// The block (from std::malloc, as every delete here frees with std::free),
// or nullptr where the allocation is refused or there is no memory.
inline void* allocateOrRefuse(std::size_t n) noexcept {
    return refuseAllocation(n) ? nullptr : std::malloc(n == 0 ? 1 : n);
}

}  // namespace tw6::test

void* operator new(std::size_t n) {
    if (void* p = tw6::test::allocateOrRefuse(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = tw6::test::allocateOrRefuse(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return tw6::test::allocateOrRefuse(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return tw6::test::allocateOrRefuse(n); }
// GCC sees an inlined new whose block comes from the function above, not
// from std::malloc, and takes the std::free here for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
