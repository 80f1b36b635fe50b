#include "format/AddressSpace.h"

#include <atomic>
#include <cstdint>
#include <new>

#include <malloc.h>

#include <sys/mman.h>

namespace tw6::fmt {

bool addressSpaceAvailable(std::size_t bytes) noexcept {
    // MAP_NORESERVE: the question is the address space, not the memory.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

namespace {

std::atomic<std::size_t> gKeptFree{0};

}  // namespace

void requireAddressSpace(std::size_t bytes) {
    const std::size_t kept = gKeptFree.load(std::memory_order_relaxed);
    if (bytes > SIZE_MAX - kept || !addressSpaceAvailable(bytes + kept)) throw std::bad_alloc();
}

bool isOutOfMemory(const Error& error) noexcept { return error.code == ErrorCode::AllocationFailed; }

void throwIfOutOfMemory(const Error& error) {
    if (isOutOfMemory(error)) throw std::bad_alloc();
}

Error memoryOr(Error error, std::size_t bytes) {
    if (isOutOfMemory(error) || addressSpaceAvailable(bytes)) return error;
    return Error(ErrorCode::AllocationFailed, "not enough memory to decode: " + error.message);
}

void keepAddressSpaceFree(std::size_t bytes) noexcept { gKeptFree.store(bytes, std::memory_order_relaxed); }

void useOneMallocArena() noexcept { ::mallopt(M_ARENA_MAX, 1); }

}  // namespace tw6::fmt
