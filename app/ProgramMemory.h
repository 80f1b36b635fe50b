// How ZOV Rudod uses memory, set as the program starts: what its entry does,
// and what a benchmark of its windows does to measure the program as users
// run it.
#pragma once

namespace tw6::maker {

// The test mode that fails one allocation (format/AllocationFaults.h):
// "save:17" fails the 17th allocation of the first save's job threads, as
// memory running out would; "open:", "import:" and "paint:" likewise.
inline constexpr const char* kAllocationFaultVariable = "ZOV_RUDOD_FAIL_ALLOCATION";

// One malloc arena for every thread, stacks of the program's own size for
// the toolkit's threads too, and the room the job threads leave for the
// windows (AllocationRoom.h): a whole repaint of the window at its opening
// size, image and drawing (the main component follows the window's size
// from then on), with the windows' room what is left beside the room the
// jobs' steps claimed. Called while the program's static objects are made,
// before the toolkit or anything else starts a thread. The file that calls
// it includes CAllocationFunctions.h, so that every block passes the rule.
void useProgramMemoryRules() noexcept;

// The windows' memory reserve (ui/kit/MemoryReserve.h) is what a failed
// allocation of a thread the room rule never refuses is given, and tried
// again (AllocationRoom.h): called by useProgramMemoryRules, and by a test
// program with the program's allocation functions.
void giveWindowReserveToFailedAllocations() noexcept;

}  // namespace tw6::maker
