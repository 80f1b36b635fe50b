// The GUI test program's entry: the toolkit's GUI initialiser lives for the
// whole run, as the message manager and fonts need, except when the tests are
// only being listed.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // The toolkit installs its X error handlers only in a standalone
    // application; without them the first window put on the desktop of a
    // bare X server (no window manager, so no _NET_WM atoms) ends the process.
    // The factory is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
