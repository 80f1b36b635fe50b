// Replaces the C library's allocation functions in the program whose one
// file includes this header (only one file of a program may): every block
// that any code of the program asks for (its own, the C++ library's operator
// new, the toolkit's, the decoders' and the window system's libraries) passes
// the room rule of AllocationRoom.h, which refuses a job thread's block that
// would leave less than the room kept free. The blocks themselves come from
// the C library's allocator, so its free and the rest work on them as ever.
// The sanitizers keep their own allocator: nothing is replaced under them.
#pragma once

#include "app/AllocationRoom.h"
#include "format/AddressSpace.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#if !defined(__SANITIZE_ADDRESS__)

namespace tw6::maker::callocdetail {

// `bytes` plus `more`, or the largest size where that overflows.
inline std::size_t plus(std::size_t bytes, std::size_t more) { return bytes > SIZE_MAX - more ? SIZE_MAX : bytes + more; }

// The block `make` allocates, where the room rule lets the calling thread
// take `bytes` and what the allocator adds to them.
template <typename Make>
void* leavingRoom(std::size_t bytes, Make make) {
    if (!fmt::jobMayTake(allocationCharge(bytes))) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = make();
    fmt::jobTook();
    return p;
}

constexpr std::size_t kPageBytes = 4096;

}  // namespace tw6::maker::callocdetail

extern "C" {

void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void* __libc_valloc(std::size_t bytes);
void* __libc_pvalloc(std::size_t bytes);

void* malloc(std::size_t bytes) noexcept {
    void* p = tw6::maker::allocateLeavingRoom(bytes);
    if (p == nullptr) errno = ENOMEM;
    return p;
}

void* calloc(std::size_t count, std::size_t bytes) noexcept {
    const std::size_t total = bytes != 0 && count > SIZE_MAX / bytes ? SIZE_MAX : count * bytes;
    return tw6::maker::callocdetail::leavingRoom(total, [&] { return __libc_calloc(count, bytes); });
}

// A block that grows may move: counted as a new block of the new size.
void* realloc(void* block, std::size_t bytes) noexcept {
    if (block != nullptr && bytes == 0) return __libc_realloc(block, bytes);
    return tw6::maker::callocdetail::leavingRoom(bytes, [&] { return __libc_realloc(block, bytes); });
}

// An aligned block takes up to its alignment more.
void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
    using namespace tw6::maker::callocdetail;
    return leavingRoom(plus(bytes, alignment), [&] { return __libc_memalign(alignment, bytes); });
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
    using namespace tw6::maker::callocdetail;
    return leavingRoom(plus(bytes, 2 * kPageBytes), [&] { return __libc_valloc(bytes); });
}

void* pvalloc(std::size_t bytes) noexcept {
    using namespace tw6::maker::callocdetail;
    return leavingRoom(plus(bytes, 2 * kPageBytes), [&] { return __libc_pvalloc(bytes); });
}

}  // extern "C"

#endif
