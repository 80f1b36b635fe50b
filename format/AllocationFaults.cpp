#include "format/AllocationFaults.h"

#include "format/AddressSpace.h"
#include "format/HeldMemory.h"

#include <charconv>
#include <system_error>

namespace tw6::fmt {

namespace detail {
std::atomic<bool> gFaultArmed{false};
}  // namespace detail

namespace {

// Atomics only: these are read inside the allocation functions, on every
// thread, and allocate nothing.
std::atomic<int> gPoint{0};
std::atomic<std::uint64_t> gNth{0};
std::atomic<bool> gReached{false};
std::atomic<std::uint64_t> gCounted{0};
std::atomic<bool> gFired{false};

constinit thread_local bool tPainting = false;
// The thread that started a run (FaultPoint::Run).
constinit thread_local bool tRunThread = false;

struct PointName {
    std::string_view name;
    FaultPoint point;
};
constexpr PointName kPointNames[] = {
    {"save", FaultPoint::Save},   {"open", FaultPoint::Open}, {"import", FaultPoint::Import},
    {"paint", FaultPoint::Paint}, {"run", FaultPoint::Run}};

}  // namespace

std::optional<AllocationFault> parseAllocationFault(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(0, colon);
    const std::string_view number = text.substr(colon + 1);
    for (const PointName& p : kPointNames) {
        if (p.name != name) continue;
        AllocationFault fault{p.point, 0};
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fault.nth);
        if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
        return fault;
    }
    return std::nullopt;
}

void armAllocationFault(const AllocationFault& fault) noexcept {
    detail::gFaultArmed.store(false);
    gPoint.store(static_cast<int>(fault.point));
    gNth.store(fault.nth);
    gCounted.store(0);
    gFired.store(false);
    gReached.store(false);
    detail::gFaultArmed.store(true);
}

void disarmAllocationFault() noexcept {
    detail::gFaultArmed.store(false);
    gReached.store(false);
}

void armAllocationFaultFrom(const char* text) noexcept {
    if (text == nullptr) return;
    if (const auto fault = parseAllocationFault(text)) armAllocationFault(*fault);
}

void reachFaultPoint(FaultPoint point) noexcept {
    if (!detail::gFaultArmed.load(std::memory_order_relaxed) || gPoint.load() != static_cast<int>(point)) return;
    if (point == FaultPoint::Run) tRunThread = true;
    // Only the first time: the count is of one step.
    gReached.exchange(true);
}

void paintStarts() noexcept {
    tPainting = true;
    reachFaultPoint(FaultPoint::Paint);
}

void paintEnds() noexcept { tPainting = false; }

std::uint64_t allocationsCountedAfterFaultPoint() noexcept { return gCounted.load(); }

bool allocationFaultFired() noexcept { return gFired.load(); }

namespace detail {

bool refuseCountedAllocation() noexcept {
    if (!gReached.load(std::memory_order_acquire)) return false;
    // Memory held for a call that cannot survive a failed allocation is
    // handed to it: its allocations never fail, so none is counted.
    if (insideHeldMemory()) return false;
    bool counted = false;
    switch (static_cast<FaultPoint>(gPoint.load(std::memory_order_relaxed))) {
        case FaultPoint::Paint: counted = tPainting; break;
        // A thread the sanitizers' runtime is still starting allocates for
        // itself, and ends the program where that fails: only the program's
        // own threads count.
        case FaultPoint::Run: counted = tRunThread || isJobThread(); break;
        case FaultPoint::Save:
        case FaultPoint::Open:
        case FaultPoint::Import: counted = isJobThread(); break;
    }
    if (!counted) return false;
    if (gCounted.fetch_add(1) + 1 != gNth.load(std::memory_order_relaxed)) return false;
    gFired.store(true);
    return true;
}

}  // namespace detail

}  // namespace tw6::fmt
