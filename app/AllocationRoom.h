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

#include <cstddef>

namespace tw6::maker {

// What the C library's allocator may add to the address space for a block
// of `bytes`: the block with its header and alignment, or, for a block it
// maps on its own, the block rounded up to whole pages.
std::size_t allocationCharge(std::size_t bytes) noexcept;

// Allocates `bytes` (the C library's malloc), or returns nullptr: where the
// calling thread is a job thread and the block would leave less than the
// room kept free, or where there is no memory.
void* allocateLeavingRoom(std::size_t bytes) noexcept;

}  // namespace tw6::maker
