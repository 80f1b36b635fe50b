// Memory held for a call into code that never checks what its allocator
// gives: the toolkit's arrays grow through a realloc whose result they never
// look at, libvorbis, libFLAC, libmpg123 and libsndfile write through a
// block they failed to get, and FFTW's planner asserts. None of them may
// ever meet a failed allocation. So the room such a call takes at most (its
// bound, measured) is taken before it starts, where the program's own code
// answers a refusal as memory running out, and handed to the call the
// moment one of its allocations would fail: the call then runs to its end on
// that room.
//
// While a scope lives on a thread, the test mode that fails a chosen
// allocation (AllocationFaults.h) counts none of the thread's allocations
// but the scope's own taking of its room: the call's allocations are not
// ones that may fail.
#pragma once

#include "format/AddressSpace.h"

#include <cstddef>

namespace tw6::fmt {

// What a scope does where the room it asks for is short while other
// threads' claims (AddressSpaceClaim) hold some back: fail at once, or wait
// for one of them to end, as a claim does, so that the workers of an import
// that cannot all decode at once take turns. Only a step that holds no lock
// another thread may wait for while it claims can wait.
enum class WhenShort { Fail, WaitForClaims };

class HeldMemory {
public:
    // Takes `bytes` of address space, mapped and never touched, or throws
    // std::bad_alloc with nothing taken: beside the room a program keeps
    // free and the room other threads claimed. Where the address space
    // cannot run short (addressSpaceCanRunShort), takes nothing: no
    // allocation of the call can then fail for want of what a room gives.
    explicit HeldMemory(std::size_t bytes, WhenShort whenShort = WhenShort::Fail);
    // Gives back what is left of the room. Scopes end in the reverse order
    // of their start, on the thread that started them.
    ~HeldMemory();
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;

    // Whether the call needed the room: one of its allocations found no
    // memory without it.
    bool handedOver() const noexcept { return handedOver_; }

private:
    friend bool heldMemoryGivenUpForRetry() noexcept;
    // Where the scope waits its turn: its claim, its room spent on the
    // mapping, lives as long as the scope, so that the others wait for it
    // to end rather than give up.
    AddressSpaceClaim turn_;
    void* room_ = nullptr;
    std::size_t bytes_ = 0;
    HeldMemory* outer_ = nullptr;
    bool handedOver_ = false;
};

// While it lives on a thread, the room of each HeldMemory scope that ends
// there unused is kept, with its claim, for the next scope of the thread
// that asks no more, instead of being mapped again: a decode that calls a
// library thousands of times holds its room once. Given back as it ends.
class HeldMemoryKept {
public:
    HeldMemoryKept() noexcept;
    ~HeldMemoryKept();
    HeldMemoryKept(const HeldMemoryKept&) = delete;
    HeldMemoryKept& operator=(const HeldMemoryKept&) = delete;

private:
    friend class HeldMemory;
    AddressSpaceClaim turn_;
    void* room_ = nullptr;
    std::size_t bytes_ = 0;
    HeldMemoryKept* outer_ = nullptr;
};

// Whether the calling thread runs inside a HeldMemory scope.
bool insideHeldMemory() noexcept;

// After an allocation of the calling thread failed: whether it is to be
// tried once more, the room of the innermost scope that still holds some
// given up for it. Asked by the allocation functions; allocates nothing.
bool heldMemoryGivenUpForRetry() noexcept;

}  // namespace tw6::fmt
