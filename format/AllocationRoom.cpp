#include "format/AllocationRoom.h"

#include "format/AddressSpace.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>

#if !defined(__SANITIZE_ADDRESS__)
// The C library's own allocator, under the names it keeps for it whatever
// replaces malloc.
extern "C" void* __libc_malloc(std::size_t bytes);
extern "C" void __libc_free(void* block);
#endif

namespace tw6::maker {

namespace {

// The C library's allocator puts a header of 8 bytes before each block and
// rounds to 16: a block takes at most this much more than asked.
constexpr std::size_t kBlockOverheadBytes = 32;

// The bit of that header by which the allocator marks a block it mapped on
// its own (IS_MMAPPED), and unmaps or remaps rather than frees into its heap.
constexpr std::size_t kMappedOnItsOwnBit = 2;

}  // namespace

std::size_t allocationCharge(std::size_t bytes) noexcept {
    const std::size_t extra = bytes >= fmt::kOwnMappingBytes ? kPageBytes + kBlockOverheadBytes : kBlockOverheadBytes;
    return fmt::sumOrMax(bytes, extra);
}

namespace {

// The meter of the calling thread, if one runs. A plain thread-local: the
// allocation functions read it.
constinit thread_local AllocationPeak* tPeak = nullptr;

}  // namespace

AllocationPeak::AllocationPeak() noexcept : outer_(tPeak) { tPeak = this; }

AllocationPeak::~AllocationPeak() { tPeak = outer_; }

void noteAllocated(const void* block) noexcept {
    AllocationPeak* meter = tPeak;
    if (meter == nullptr || block == nullptr) return;
    meter->held_ += static_cast<std::int64_t>(malloc_usable_size(const_cast<void*>(block)));
    if (meter->held_ > meter->peak_) meter->peak_ = meter->held_;
}

void noteFreed(const void* block) noexcept {
    AllocationPeak* meter = tPeak;
    if (meter == nullptr || block == nullptr) return;
    meter->held_ -= static_cast<std::int64_t>(malloc_usable_size(const_cast<void*>(block)));
}

void freeUncounted(void* block) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' free tells no meter.
    std::free(block);
#else
    __libc_free(block);
#endif
}

bool mappedOnItsOwn(const void* block) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    // Their allocator keeps no such header; their realloc is their own.
    static_cast<void>(block);
    return false;
#else
    return (static_cast<const std::size_t*>(block)[-1] & kMappedOnItsOwnBit) != 0;
#endif
}

namespace {

std::atomic<ReserveGiveUp> gReserveGiveUp{nullptr};

}  // namespace

void setReserveGiveUp(ReserveGiveUp giveUp) noexcept { gReserveGiveUp.store(giveUp); }

bool reserveGivenUpForRetry() noexcept {
    if (fmt::isJobThread()) return false;
    const ReserveGiveUp giveUp = gReserveGiveUp.load(std::memory_order_relaxed);
    return giveUp != nullptr && giveUp();
}

void* allocateLeavingRoom(std::size_t bytes) noexcept {
    const std::size_t n = bytes == 0 ? 1 : bytes;
    return leavingRoom(allocationCharge(n), [n] {
#if defined(__SANITIZE_ADDRESS__)
        return std::malloc(n);
#else
        return __libc_malloc(n);
#endif
    });
}

}  // namespace tw6::maker
