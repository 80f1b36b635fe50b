// The scenes program: builds the program's screens from fixtures and writes
// one PNG of each into the folder named on its command line (default
// "scenes"), for review by eye. Run it on a display (xvfb-run -a works).
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

#include "ui/scenes/ShellScenes.h"

int main(int argc, char** argv) {
    // The toolkit installs its X error handlers only in a standalone
    // application; a window on a bare X server would otherwise end the run.
    // The factory is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argc > 1 ? argv[1] : "scenes");
    if (!folder.createDirectory()) {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    const auto files = tw6::scenes::writeShellScenes(folder);
    for (const auto& f : files) std::cout << f.getFullPathName() << "\n";
    return files.isEmpty() ? 1 : 0;
}
