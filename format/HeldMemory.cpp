#include "format/HeldMemory.h"

#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

namespace tw6::fmt {

#if defined(TW6_HOLD_NO_MEMORY)

// A benchmark's build (configured with -DTW6_HELD_MEMORY=OFF): nothing is
// held, refused or handed over, and the calls run as though no scope were
// there, so that bench/held_memory_compare.sh can set what holding costs
// beside it. Never a build that ships: an allocation that fails inside such
// a call is written through.
HeldMemory::HeldMemory(std::size_t, WhenShort) {}

HeldMemory::~HeldMemory() = default;

HeldMemoryKept::HeldMemoryKept() noexcept = default;

HeldMemoryKept::~HeldMemoryKept() = default;

bool insideHeldMemory() noexcept { return false; }

bool heldMemoryGivenUpForRetry() noexcept { return false; }

#else

namespace {

// The innermost scope of the calling thread. A plain thread-local: the
// allocation functions read it.
constinit thread_local HeldMemory* tInnermost = nullptr;

// Where the calling thread keeps rooms between its scopes, if it does.
constinit thread_local HeldMemoryKept* tKept = nullptr;

// Rooms are mapped, and their tails unmapped, in whole pages.
std::size_t wholePages(std::size_t bytes) noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // A size too large to round is too large to have.
    if (bytes > SIZE_MAX - page) return SIZE_MAX;
    return (bytes + page - 1) / page * page;
}

}  // namespace

HeldMemory::HeldMemory(std::size_t bytes, WhenShort whenShort) : bytes_(wholePages(bytes == 0 ? 1 : bytes)) {
    // The one allocation of the scope that the test mode may fail: the call
    // has not started, and the caller answers as memory running out.
    if (allocationFaultRefuses()) throw std::bad_alloc();
    if (!addressSpaceCanRunShort()) {
        // Nothing the room could give back can run out: the scope holds
        // none, and only marks the thread. Asked at each scope, since a
        // limit may be set at any time.
    } else if (tKept != nullptr && tKept->room_ != nullptr && tKept->bytes_ >= bytes_) {
        // The room the last scope left, still held and still claimed.
        room_ = std::exchange(tKept->room_, nullptr);
        bytes_ = tKept->bytes_;
        turn_ = std::move(tKept->turn_);
    } else if (whenShort == WhenShort::WaitForClaims) {
        // The claim lets this thread wait its turn, and maps the room it
        // found as it finds it.
        turn_ = AddressSpaceClaim::mapped(bytes_, room_);
    } else {
        room_ = requireAddressSpaceMapped(bytes_);
    }
    outer_ = tInnermost;
    tInnermost = this;
}

HeldMemory::~HeldMemory() {
    tInnermost = outer_;
    if (room_ == nullptr) return;
    if (tKept != nullptr && tKept->room_ == nullptr) {
        tKept->room_ = room_;
        tKept->bytes_ = bytes_;
        tKept->turn_ = std::move(turn_);
        return;
    }
    ::munmap(room_, bytes_);
}

HeldMemoryKept::HeldMemoryKept() noexcept : outer_(tKept) { tKept = this; }

HeldMemoryKept::~HeldMemoryKept() {
    tKept = outer_;
    // The room goes before its claim, so that a thread the claim kept
    // waiting finds it free.
    if (room_ != nullptr) ::munmap(room_, bytes_);
}

bool insideHeldMemory() noexcept { return tInnermost != nullptr; }

bool heldMemoryGivenUpForRetry() noexcept {
    for (HeldMemory* scope = tInnermost; scope != nullptr; scope = scope->outer_) {
        if (scope->room_ == nullptr) continue;
        ::munmap(scope->room_, scope->bytes_);
        scope->room_ = nullptr;
        scope->handedOver_ = true;
        return true;
    }
    return false;
}

#endif

}  // namespace tw6::fmt
