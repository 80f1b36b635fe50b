// The entry of ZOV Rudod: the toolkit's application start-up creates the
// application object, runs its initialisation (the main window), the message
// loop until a quit, then its shutdown.
#include "app/Application.h"
#include "app/ShellLayout.h"
#include "format/AddressSpace.h"
#include "format/SizedThread.h"
#include "ui/kit/RepaintGate.h"

#include <cstddef>

namespace {

// Set while the program's static objects are made, before the toolkit or
// anything else starts a thread.
[[maybe_unused]] const bool kOneMallocArena = (tw6::fmt::useOneMallocArena(), true);

// The toolkit's own threads (timers, audio, the file dialog's listing) get
// the stack the program's threads get, not the C library's 8 MiB each.
[[maybe_unused]] const bool kSizedStacks = (tw6::fmt::useThreadStackSize(), true);

// The room the job threads leave free (AllocationRoom.h), so that the
// windows can still be repainted while a job fills memory: a whole repaint
// of the window at its opening size, image and drawing. The main component
// follows the window's size from then on. The memory reserve, given up for
// the answer to a step that memory stopped, is held besides.
[[maybe_unused]] const bool kRoomForRepaints =
    (tw6::fmt::keepAddressSpaceFree(tw6::ui::widgets::RepaintGate::roomForRepaint(
         tw6::maker::kInitialWidth, tw6::maker::kInitialHeight)),
     true);

// The windows' room is what is left beside the room the jobs' steps claimed,
// which they may still take.
[[maybe_unused]] const bool kWindowRoomRule = (tw6::ui::widgets::setWindowRoomRule(&tw6::fmt::roomBesideJobs), true);

}  // namespace

// Every block the program allocates, on any thread, passes the room rule.
#include "app/CAllocationFunctions.h"

START_JUCE_APPLICATION(tw6::maker::Application)
