// The entry of ZOV Rudod: the toolkit's application start-up creates the
// application object, runs its initialisation (the main window), the message
// loop until a quit, then its shutdown.
#include "app/Application.h"
#include "app/ProgramMemory.h"

namespace {

// Set while the program's static objects are made, before the toolkit or
// anything else starts a thread.
[[maybe_unused]] const bool kMemoryRules = (tw6::maker::useProgramMemoryRules(), true);

}  // namespace

// Every block the program allocates, on any thread, passes the room rule.
#include "format/CAllocationFunctions.h"
// Window images in shared memory are the program's own and never outlive it.
#include "app/PrivateWindowImages.h"

START_JUCE_APPLICATION(tw6::maker::Application)
