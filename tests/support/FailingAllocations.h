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

namespace failingallocations {

inline void* allocateOrThrow(std::size_t n) {
    if (refuseAllocation(n)) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

inline void* allocateOrNull(std::size_t n) noexcept {
    try {
        return allocateOrThrow(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace failingallocations
}  // namespace tw6::test

void* operator new(std::size_t n) { return tw6::test::failingallocations::allocateOrThrow(n); }
void* operator new[](std::size_t n) { return tw6::test::failingallocations::allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return tw6::test::failingallocations::allocateOrNull(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return tw6::test::failingallocations::allocateOrNull(n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
