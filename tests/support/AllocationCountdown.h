// A rule for a test program whose allocations can be made to fail
// (FailingAllocations.h): on the thread that arms it, allocations succeed a
// given number of times, then fail, from then on or only once. Any file of
// the program may arm it; the one file that includes FailingAllocations.h
// makes countdownRefuses its rule.
#pragma once

namespace tw6::test {

namespace allocationcountdown {
inline thread_local bool armed = false;
inline thread_local bool once = false;
inline thread_local int left = 0;
inline thread_local int refused = 0;
}  // namespace allocationcountdown

// Whether the countdown refuses the allocation this thread asks for now.
inline bool countdownRefuses() {
    namespace c = allocationcountdown;
    if (!c::armed || c::left-- > 0) return false;
    if (c::once) c::armed = false;
    ++c::refused;
    return true;
}

// Arms the countdown on this thread while it lives.
class AllocationCountdown {
public:
    enum class Failing { FromThenOn, Once };
    explicit AllocationCountdown(int succeeding, Failing failing = Failing::FromThenOn) {
        allocationcountdown::left = succeeding;
        allocationcountdown::once = failing == Failing::Once;
        allocationcountdown::refused = 0;
        allocationcountdown::armed = true;
    }
    ~AllocationCountdown() { allocationcountdown::armed = false; }
    AllocationCountdown(const AllocationCountdown&) = delete;
    AllocationCountdown& operator=(const AllocationCountdown&) = delete;

    // Allocations refused since it was armed.
    int refused() const { return allocationcountdown::refused; }
};

}  // namespace tw6::test
