// A test mode that makes one allocation fail at a chosen place: the k-th
// allocation after a program reached a chosen point (a save, an open or an
// import started, a paint began). Run for every k up to the number of
// allocations the step makes, it shows how the program answers memory
// running out at each of its allocations, without filling real memory and
// without the luck of a limit sweep.
//
// Off unless a test arms it, or a program's entry arms it from its
// environment, once at start: the allocation functions then ask only one
// flag that is never set.
//
// What is counted is what a memory limit makes fail in the program: after a
// job's point, the allocations of job threads (markJobThread), which the
// room rule refuses as memory fills; after a paint's point, the allocations
// of the painting thread while it draws, which nothing but a memory that is
// really gone refuses; after a run's start, every allocation of the thread
// that started it and of its job threads, as a program without a room rule
// meets memory that is gone. Never
// one made inside HeldMemory (HeldMemory.h): those are given the room held
// for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw6::fmt {

// Run: a whole run of a program without windows (zovmaker), from its start;
// the allocations of the thread that reached it and of job threads count.
enum class FaultPoint { Save, Open, Import, Paint, Run };

struct AllocationFault {
    FaultPoint point = FaultPoint::Save;
    // The allocation that fails, counted from 1 after the point; 0: none
    // fails, they are only counted.
    std::uint64_t nth = 0;
};

// Reads `save:17`, `open:3`, `import:250`, `paint:40` or `run:9`; none
// where the text is not of that form.
std::optional<AllocationFault> parseAllocationFault(std::string_view text);

// Arms the mode: the next time `fault.point` is reached, counting starts,
// and the `fault.nth` allocation counted fails, once. Disarming stops the
// counting and the failing; the counts stay readable.
void armAllocationFault(const AllocationFault& fault) noexcept;
void disarmAllocationFault() noexcept;
// Arms it where `text` (an environment variable's value, or null) names a
// fault as parseAllocationFault reads it.
void armAllocationFaultFrom(const char* text) noexcept;

// Told by the program as it reaches `point`. Nothing unless armed for it,
// and only the first time.
void reachFaultPoint(FaultPoint point) noexcept;

// Between these, the calling thread's allocations count as a paint's: where
// the mode is armed for a paint, the first start reaches it.
void paintStarts() noexcept;
void paintEnds() noexcept;

// The allocations counted since the point was reached, and whether the
// chosen one has failed.
std::uint64_t allocationsCountedAfterFaultPoint() noexcept;
bool allocationFaultFired() noexcept;

namespace detail {
extern std::atomic<bool> gFaultArmed;
bool refuseCountedAllocation() noexcept;
}  // namespace detail

// Asked by the program's allocation functions before each allocation:
// whether this one fails. One relaxed load while the mode is off.
inline bool allocationFaultRefuses() noexcept {
    return detail::gFaultArmed.load(std::memory_order_relaxed) && detail::refuseCountedAllocation();
}

}  // namespace tw6::fmt
