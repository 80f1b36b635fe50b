// The room the desktop program's workers leave when they allocate.
//
// Under an address-space limit a job can take the room to its last page.
// The toolkit then allocates unchecked on the way to the screen: its queue
// of messages grows, and its repaint images are made, without looking at
// what the allocation gave. So a worker's large allocation is refused (it
// fails as memory running out does) where it would take the room kept free
// (fmt::keepAddressSpaceFree): the job stops short of it and is answered,
// and the toolkit finds the room. The thread that draws is never refused.
#pragma once

#include <cstddef>

namespace tw6::maker {

// Allocations this large or larger are checked; smaller ones only ever take
// a little at a time.
inline constexpr std::size_t kCheckedAllocationBytes = std::size_t{64} << 10;

// Makes the calling thread the one that draws: its allocations are never
// refused.
void setDrawingThread() noexcept;

// Allocates `bytes` (std::malloc), or returns nullptr: where the allocation
// is large, on a thread other than the one that draws, and would take the
// room kept free; or where there is no memory.
void* allocateLeavingRoom(std::size_t bytes) noexcept;

}  // namespace tw6::maker
