// Replaces the C library's allocation functions in the program whose one
// file includes this header (only one file of a program may; both programs
// do): every block that any code of the program asks for (its own, the C++
// library's operator new, the toolkit's, the decoders' and the window
// system's libraries) passes the room rule of AllocationRoom.h, which
// refuses a job thread's block that would leave less than the room kept
// free (where none is kept, as in zovmaker, it refuses nothing), and a
// block that finds no memory inside a call that memory is held for
// (format/HeldMemory.h) is given that memory. The blocks themselves come from
// the C library's allocator, so its free and the rest work on them as ever.
// The sanitizers keep their own allocator, and the room rule does not run
// under them; only the test mode that fails a chosen allocation
// (format/AllocationFaults.h) stands in front of their allocation
// functions, so that its runs find a failure path's memory errors too.
#pragma once

#include "format/AllocationRoom.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "format/HeldMemory.h"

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
        while (resized == nullptr && bytes != 0 && tw6::fmt::heldMemoryGivenUpForRetry())
            resized = reallocTold(block, bytes);
    } else if (mappedOnItsOwn(block)) {
        do {
            const tw6::fmt::JobMapping room(allocationCharge(bytes) - had);
            if (room.granted() && !tw6::fmt::allocationFaultRefuses()) resized = reallocTold(block, bytes);
        } while (resized == nullptr && tw6::fmt::heldMemoryGivenUpForRetry());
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

#else

#include <dlfcn.h>

#include <new>

// The sanitizers look up the functions they wrap while they start, before
// their shadow memory is mapped, and the loader's error texts for the ones
// it cannot find are allocated through whichever malloc the program has: a
// check the sanitizers compile into code run then reads unmapped shadow and
// ends the program at its start. So these functions are not checked
// themselves, and hand every block straight to the sanitizers' until the
// program's own initialisation, which runs after theirs, has begun.
namespace tw6::maker::sanitized {

inline bool gStarted = false;
[[maybe_unused]] inline const bool kStarted = (__atomic_store_n(&gStarted, true, __ATOMIC_RELEASE), true);

// Whether the test mode fails the allocation asked for now: on a job
// thread; on any other the reserve is given up for it and it is made, as
// the program's own allocation functions do (AllocationRoom.h).
[[gnu::no_sanitize_address]] inline bool refused() noexcept {
    return __atomic_load_n(&gStarted, __ATOMIC_ACQUIRE) && fmt::allocationFaultRefuses() &&
           !reserveGivenUpForRetry();
}

// What a refused allocation gives: nothing, as memory running out.
[[gnu::no_sanitize_address]] inline void* refusal() noexcept {
    errno = ENOMEM;
    return nullptr;
}

// The sanitizers' operator new of mangled `name`, found behind the program
// on first use: it tells their checks the block is new's, and a program may
// define the operator only once.
template <typename New>
New theirs(const char* name) noexcept {
    return reinterpret_cast<New>(::dlsym(RTLD_NEXT, name));
}

}  // namespace tw6::maker::sanitized

// The sanitizers' allocation functions, under the names they keep for them
// beside the ones a program may replace.
//
// Each function below hands on by a jump, not a call (the optimiser's
// sibling call, asked for even in a build that optimises nothing), so that
// the sanitizers record a block as made by the code that asked for it: their
// leak check takes every block the loader made (a thread's storage, a
// loaded library's records) as reachable, by its maker, and with a frame of
// this program's in between it reported those blocks as leaks.
extern "C" {
void* __interceptor_malloc(std::size_t bytes) noexcept;
void* __interceptor_calloc(std::size_t count, std::size_t bytes) noexcept;
void* __interceptor_realloc(void* block, std::size_t bytes) noexcept;
void* __interceptor_memalign(std::size_t alignment, std::size_t bytes) noexcept;
void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept;
int __interceptor_posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept;
void* __interceptor_valloc(std::size_t bytes) noexcept;
void* __interceptor_pvalloc(std::size_t bytes) noexcept;
std::size_t __interceptor_malloc_usable_size(void* block) noexcept;

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* malloc(std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_malloc(bytes);
}

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* calloc(std::size_t count, std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_calloc(count, bytes);
}

// Only a block that grows is an allocation the test mode may fail.
[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* realloc(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return malloc(bytes);
    if (__atomic_load_n(&tw6::maker::sanitized::gStarted, __ATOMIC_ACQUIRE) &&
        bytes > __interceptor_malloc_usable_size(block) && tw6::maker::sanitized::refused())
        return tw6::maker::sanitized::refusal();
    return __interceptor_realloc(block, bytes);
}

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_memalign(alignment, bytes);
}

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_aligned_alloc(alignment, bytes);
}

// It leaves errno alone.
[[gnu::no_sanitize_address, gnu::optimize("O2")]] int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept {
    if (tw6::maker::sanitized::refused()) return ENOMEM;
    return __interceptor_posix_memalign(out, alignment, bytes);
}

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* valloc(std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_valloc(bytes);
}

[[gnu::no_sanitize_address, gnu::optimize("O2")]] void* pvalloc(std::size_t bytes) noexcept {
    return tw6::maker::sanitized::refused() ? tw6::maker::sanitized::refusal() : __interceptor_pvalloc(bytes);
}

}  // extern "C"

// The C++ library's operator new asks malloc in the program's own build;
// here it is the sanitizers', which does not. Their operator delete is left
// as it is: it frees what their new made.
void* operator new(std::size_t n) {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t)>("_Znwm");
    if (tw6::maker::sanitized::refused()) throw std::bad_alloc();
    return next(n);
}

void* operator new[](std::size_t n) {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t)>("_Znam");
    if (tw6::maker::sanitized::refused()) throw std::bad_alloc();
    return next(n);
}

void* operator new(std::size_t n, std::align_val_t a) {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t, std::align_val_t)>("_ZnwmSt11align_val_t");
    if (tw6::maker::sanitized::refused()) throw std::bad_alloc();
    return next(n, a);
}

void* operator new[](std::size_t n, std::align_val_t a) {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t, std::align_val_t)>("_ZnamSt11align_val_t");
    if (tw6::maker::sanitized::refused()) throw std::bad_alloc();
    return next(n, a);
}

void* operator new(std::size_t n, const std::nothrow_t& t) noexcept {
    static const auto next =
        tw6::maker::sanitized::theirs<void* (*)(std::size_t, const std::nothrow_t&) noexcept>("_ZnwmRKSt9nothrow_t");
    if (tw6::maker::sanitized::refused()) return nullptr;
    return next(n, t);
}

void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    static const auto next =
        tw6::maker::sanitized::theirs<void* (*)(std::size_t, const std::nothrow_t&) noexcept>("_ZnamRKSt9nothrow_t");
    if (tw6::maker::sanitized::refused()) return nullptr;
    return next(n, t);
}

void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept>(
        "_ZnwmSt11align_val_tRKSt9nothrow_t");
    if (tw6::maker::sanitized::refused()) return nullptr;
    return next(n, a, t);
}

void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    static const auto next = tw6::maker::sanitized::theirs<void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept>(
        "_ZnamSt11align_val_tRKSt9nothrow_t");
    if (tw6::maker::sanitized::refused()) return nullptr;
    return next(n, a, t);
}

#endif
