#include "app/ProgramMemory.h"

#include "app/ShellLayout.h"
#include "format/AddressSpace.h"
#include "format/AllocationRoom.h"
#include "format/AllocationFaults.h"
#include "format/SizedThread.h"
#include "ui/kit/MemoryReserve.h"
#include "ui/kit/RepaintGate.h"

#include <cstdlib>

namespace tw6::maker {

namespace {

bool giveUpWindowReserve() noexcept {
    if (!ui::widgets::MemoryReserve::held()) return false;
    ui::widgets::MemoryReserve::giveUp();
    return true;
}

}  // namespace

void giveWindowReserveToFailedAllocations() noexcept { setReserveGiveUp(&giveUpWindowReserve); }

void useProgramMemoryRules() noexcept {
    giveWindowReserveToFailedAllocations();
    // A test mode, off unless the variable is set: one allocation made to
    // fail after a chosen step starts.
    fmt::armAllocationFaultFrom(std::getenv(kAllocationFaultVariable));
    fmt::useOneMallocArena();
    // The toolkit's own threads (timers, audio, the file dialog's listing)
    // get the stack the program's threads get, not the C library's 8 MiB
    // each.
    fmt::useThreadStackSize();
    // The memory reserve, given up for the answer to a step that memory
    // stopped, is held besides.
    fmt::keepAddressSpaceFree(ui::widgets::RepaintGate::roomForRepaint(kInitialWidth, kInitialHeight));
    ui::widgets::setWindowRoomRule(&fmt::roomBesideJobs);
}

}  // namespace tw6::maker
