// Replaces the C library's allocation functions in the program whose one
// file includes this header (only one file of a program may): every block
// that any code of the program asks for (its own, the C++ library's operator
// new, the toolkit's, the decoders' and the window system's libraries) passes
// the room rule of AllocationRoom.h, which refuses a job thread's block that
// would leave less than the room kept free. The blocks themselves come from
// the C library's allocator, so its free and the rest work on them as ever.
// The sanitizers keep their own allocator, and under them nothing here
// replaces it: neither the room rule nor the test mode that fails a chosen
// allocation (format/AllocationFaults.h) runs in a sanitized program.
#pragma once

#include "app/AllocationRoom.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#if !defined(__SANITIZE_ADDRESS__)

extern "C" {

void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void* __libc_valloc(std::size_t bytes);
void* __libc_pvalloc(std::size_t bytes);
void __libc_free(void* block);

void free(void* block) noexcept {
    tw6::maker::noteFreed(block);
    __libc_free(block);
}

void* malloc(std::size_t bytes) noexcept { return tw6::maker::allocateLeavingRoom(bytes); }

// The C library's realloc, told to the meter (AllocationPeak): where it
// fails, the block stays as it was.
static void* reallocTold(void* block, std::size_t bytes) noexcept {
    tw6::maker::noteFreed(block);
    void* resized = __libc_realloc(block, bytes);
    tw6::maker::noteAllocated(resized != nullptr || bytes == 0 ? resized : block);
    return resized;
}

void* calloc(std::size_t count, std::size_t bytes) noexcept {
    const std::size_t total = bytes != 0 && count > SIZE_MAX / bytes ? SIZE_MAX : count * bytes;
    return tw6::maker::leavingRoom(tw6::maker::allocationCharge(total), [&] { return __libc_calloc(count, bytes); });
}

// On a job thread where room is kept, a block that grows passes the room
// rule. One the allocator mapped on its own grows in place, the system
// moving its pages: its growth is checked as a mapping is. A heap block is
// made anew, copied and the old one freed: the allocator would grow it by
// growing its heap, or move it into a mapping of its own, and could not give
// that back where it took the room kept free, since the old block must then
// stay. A block that shrinks takes no room and stays where it is.
void* realloc(void* block, std::size_t bytes) noexcept {
    using namespace tw6::maker;
    if (block == nullptr) return malloc(bytes);
    const int saved = errno;
    const std::size_t had = malloc_usable_size(block);
    const bool ruled = tw6::fmt::isJobThread() && tw6::fmt::addressSpaceKeptFree() != 0;
    void* resized = nullptr;
    if (!ruled || bytes <= had) {
        // A block that grows is an allocation the test mode may fail
        // (AllocationFaults.h); one made anew below is asked by malloc.
        if (bytes <= had || !tw6::fmt::allocationFaultRefuses()) resized = reallocTold(block, bytes);
        // Size 0 frees the block and gives nullptr: no failure.
        if (resized == nullptr && bytes != 0 && reserveGivenUpForRetry()) resized = reallocTold(block, bytes);
    } else if (mappedOnItsOwn(block)) {
        const tw6::fmt::JobMapping room(allocationCharge(bytes) - had);
        if (room.granted() && !tw6::fmt::allocationFaultRefuses()) resized = reallocTold(block, bytes);
    } else {
        resized = malloc(bytes);
        if (resized != nullptr) {
            std::memcpy(resized, block, had);
            free(block);
        }
    }
    errno = resized != nullptr || bytes == 0 ? saved : ENOMEM;
    return resized;
}

// An aligned block takes up to its alignment more.
void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
    using namespace tw6::maker;
    return leavingRoom(allocationCharge(tw6::fmt::sumOrMax(bytes, alignment)),
                       [&] { return __libc_memalign(alignment, bytes); });
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept { return memalign(alignment, bytes); }

int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept {
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    // It leaves errno alone.
    const int saved = errno;
    void* p = memalign(alignment, bytes);
    errno = saved;
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

// Page-aligned blocks, of whole pages for pvalloc.
void* valloc(std::size_t bytes) noexcept {
    using namespace tw6::maker;
    return leavingRoom(allocationCharge(tw6::fmt::sumOrMax(bytes, 2 * kPageBytes)),
                       [&] { return __libc_valloc(bytes); });
}

void* pvalloc(std::size_t bytes) noexcept {
    using namespace tw6::maker;
    return leavingRoom(allocationCharge(tw6::fmt::sumOrMax(bytes, 2 * kPageBytes)),
                       [&] { return __libc_pvalloc(bytes); });
}

}  // extern "C"

#endif
