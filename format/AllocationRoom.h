// The room the desktop program's job threads leave when they allocate.
//
// Under an address-space limit a job can take the room to its last page.
// The toolkit then allocates unchecked on the way to the screen: its queue
// of messages grows, its repaint images are made and a paint allocates its
// paths, strokes, glyphs and edge tables, each without looking at what the
// allocation gave. So every allocation of a job thread (fmt::markJobThread:
// the threads the program starts for its open, import, save and analysis
// work), of any size, counts against the room kept free for the message
// thread (fmt::keepAddressSpaceFree), and one that would leave less than
// that room is refused: it fails as memory running out does, the job stops
// short of the room and is answered, and the windows find it. The threads
// of the toolkit and of the system (the message thread, timers, audio, a
// file dialog's listing) are never refused: nothing there catches a failed
// allocation, and an exception that leaves their run ends the program.
#pragma once

#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "format/HeldMemory.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tw6::maker {

// The page the C library's allocator maps and aligns to.
inline constexpr std::size_t kPageBytes = 4096;

// What the C library's allocator may add to the address space for a block
// of `bytes`: the block with its header and alignment, or, for a block it
// maps on its own, the block rounded up to whole pages.
std::size_t allocationCharge(std::size_t bytes) noexcept;

// Told by the allocation functions of each block the calling thread gets,
// and of each it frees.
void noteAllocated(const void* block) noexcept;
void noteFreed(const void* block) noexcept;

// Frees `block` without telling the meter (AllocationPeak): a block that
// was made and refused before the meter was told of it.
void freeUncounted(void* block) noexcept;

// After an allocation of the calling thread failed: whether it is to be
// tried once more, the memory reserve (ui/kit/MemoryReserve.h) given up
// for it. So on every thread but a job thread, while the reserve is held:
// the rule never refuses those threads, and their code (the toolkit's
// drawing, its message queue, the window system's) never checks what it
// got, but writes through the null pointer. The reserve is kept for the
// answer to memory running out, and is taken again once there is room.
bool reserveGivenUpForRetry() noexcept;

// How a program that keeps such a reserve gives it up: true where it held
// one. Set once the reserve is first taken; a program without one (zovmaker)
// has nothing to give, and its failed allocations fail.
using ReserveGiveUp = bool (*)() noexcept;
void setReserveGiveUp(ReserveGiveUp giveUp) noexcept;

// The block `make` allocates (up to `charge` bytes of address space), where
// the room rule lets the calling thread take it; else nullptr with errno
// ENOMEM, as memory running out. A block the allocator maps on its own is
// checked before it is made; a small one after, by whether it grew the heap
// (fmt::jobHeapLeftRoom), and given back with the growth where that growth
// took the room. A block made leaves errno as it was, whatever the checks
// on the way met.
template <typename Make>
void* leavingRoomOnce(std::size_t charge, Make make) noexcept {
    const int saved = errno;
    const std::uintptr_t before = fmt::heapEnd();
    void* p = nullptr;
    if (charge >= fmt::kOwnMappingBytes) {
        const fmt::JobMapping room(charge);
        if (room.granted()) p = make();
    } else {
        p = make();
    }
    // Where a mapping failed, the allocator grows its heap instead.
    if (p != nullptr && !fmt::jobHeapLeftRoom(before)) {
        freeUncounted(p);
        fmt::giveBackHeapGrowth();
        p = nullptr;
    }
    errno = p == nullptr ? ENOMEM : saved;
    noteAllocated(p);
    return p;
}

// As leavingRoomOnce, tried once more where the failure gives up the
// reserve (reserveGivenUpForRetry), and again for each room held for the
// call the thread is in (fmt::HeldMemory) that it gives up. The test mode's chosen allocation
// (format/AllocationFaults.h) fails as memory running out does.
template <typename Make>
void* leavingRoom(std::size_t charge, Make make) noexcept {
    void* p = fmt::allocationFaultRefuses() ? nullptr : leavingRoomOnce(charge, make);
    if (p == nullptr && reserveGivenUpForRetry()) p = leavingRoomOnce(charge, make);
    while (p == nullptr && fmt::heldMemoryGivenUpForRetry()) p = leavingRoomOnce(charge, make);
    if (p == nullptr) errno = ENOMEM;
    return p;
}

// Allocates `bytes` (the C library's malloc), or returns nullptr: where the
// calling thread is a job thread and the block would leave less than the
// room kept free, or where there is no memory.
void* allocateLeavingRoom(std::size_t bytes) noexcept;

// Whether the C library's allocator mapped `block` on its own, rather than
// carving it from its heap: such a block grows in place (the system moves
// its pages), where a heap block may have to be copied.
bool mappedOnItsOwn(const void* block) noexcept;

// The most the calling thread held at once, of the blocks it allocated and
// freed while the meter lived, beyond what it held when the meter started:
// what a step (a paint) takes of memory at its peak. Counted where the
// program's allocation functions are its own (CAllocationFunctions.h).
class AllocationPeak {
public:
    AllocationPeak() noexcept;
    ~AllocationPeak();
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;
    std::size_t bytes() const noexcept { return static_cast<std::size_t>(peak_); }

private:
    friend void noteAllocated(const void*) noexcept;
    friend void noteFreed(const void*) noexcept;
    std::int64_t held_ = 0;
    std::int64_t peak_ = 0;
    AllocationPeak* outer_ = nullptr;
};

}  // namespace tw6::maker
