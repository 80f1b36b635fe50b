// Replaces the global allocation functions of the program whose one file
// includes this header (only one file of a program may). Every allocation
// goes through tw6::fmt::allocateOrRefuse, which that file defines: the
// block (from std::malloc, as every delete here frees with std::free), or
// nullptr where the allocation is refused or there is no memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tw6::fmt {

void* allocateOrRefuse(std::size_t bytes) noexcept;

}  // namespace tw6::fmt

void* operator new(std::size_t n) {
    if (void* p = tw6::fmt::allocateOrRefuse(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = tw6::fmt::allocateOrRefuse(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return tw6::fmt::allocateOrRefuse(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return tw6::fmt::allocateOrRefuse(n); }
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
