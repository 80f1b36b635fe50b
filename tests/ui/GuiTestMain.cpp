// The GUI test program's entry: the toolkit's GUI initialiser lives for the
// whole run, as the message manager and fonts need, and so does the program's
// typeface, except when the tests are only being listed.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/kit/UiTypeface.h"

// Every block passes the desktop program's room rule, as in the program: a
// test that keeps room free sees the job threads leave it.
#include "format/CAllocationFunctions.h"
// Window images in shared memory are the program's own and never outlive it,
// as in the desktop program.
#include "app/PrivateWindowImages.h"
#include "app/ProgramMemory.h"
#include "format/AddressSpace.h"

// One malloc arena for every thread, as in the program: the room rule sees a
// job thread's small blocks grow the one heap.
[[maybe_unused]] static const bool kOneMallocArena = (tw6::fmt::useOneMallocArena(), true);
// A failed allocation of a thread the room rule never refuses gets the
// windows' reserve, as in the program.
[[maybe_unused]] static const bool kWindowReserve = (tw6::maker::giveWindowReserveToFailedAllocations(), true);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // The toolkit installs its X error handlers only in a standalone
    // application; without them the first window put on the desktop of a
    // bare X server (no window manager, so no _NET_WM atoms) ends the process.
    // The factory is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // The toolkit loads the X libraries at run time and unloads them when it
    // shuts down. What those libraries keep for the life of a display (once a
    // window has been on it) would then be reported as leaked by the address
    // sanitizer, from a module that no longer exists. Keeping them loaded
    // leaves those blocks reachable, so the leak check sees only real leaks.
    for (const char* lib : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1",
                            "libXrandr.so.2"}) {
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    }
    juce::ScopedJuceInitialiser_GUI gui;
    // The program's typeface, as the program itself installs it.
    const tw6::ui::widgets::UiTypeface typeface;
    return RUN_ALL_TESTS();
}
