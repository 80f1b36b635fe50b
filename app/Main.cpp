// The entry of ZOV Rudod: the toolkit's application start-up creates the
// application object, runs its initialisation (the main window), the message
// loop until a quit, then its shutdown.
#include "app/AllocationRoom.h"
#include "app/Application.h"
#include "format/AddressSpace.h"
#include "format/SizedThread.h"
#include "ui/kit/MemoryReserve.h"

#include <cstddef>

namespace {

// Set while the program's static objects are made, before the toolkit or
// anything else starts a thread.
[[maybe_unused]] const bool kOneMallocArena = (tw6::fmt::useOneMallocArena(), true);

// The toolkit's own threads (timers, audio, the file dialog's listing) get
// the stack the program's threads get, not the C library's 8 MiB each.
[[maybe_unused]] const bool kSizedStacks = (tw6::fmt::useThreadStackSize(), true);

// The room the workers' large steps (decoders, transforms, an imported
// file's audio) leave free, so that the windows can still be repainted and
// a message shown while a job fills memory: a repaint of the window at its
// opening size with the window canvas, and a message box. The memory
// reserve, given up for exactly those, is part of it.
constexpr std::size_t kRoomForAnswers = std::size_t{16} << 20;
static_assert(kRoomForAnswers > tw6::ui::widgets::MemoryReserve::kBytes);
[[maybe_unused]] const bool kRoomForRepaints =
    (tw6::fmt::keepAddressSpaceFree(kRoomForAnswers - tw6::ui::widgets::MemoryReserve::kBytes), true);

// The statics are made on the main thread, which runs the message loop and
// draws.
[[maybe_unused]] const bool kDrawingThread = (tw6::maker::setDrawingThread(), true);

}  // namespace

// Every allocation of the program's own code goes through the room rule
// (AllocationRoom.h): a worker's large one stops short of the room kept
// free for the windows. The sanitizers keep their own allocator.
#if !defined(__SANITIZE_ADDRESS__)
#include "format/AllocationFunctions.h"

void* tw6::fmt::allocateOrRefuse(std::size_t bytes) noexcept { return tw6::maker::allocateLeavingRoom(bytes); }
#endif

START_JUCE_APPLICATION(tw6::maker::Application)
