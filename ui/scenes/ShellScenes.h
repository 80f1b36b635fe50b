// The application shell's scenes: the main window as the user first sees it
// (with and without audio output, and during an import) and the settings
// window, each written as one PNG for review by eye.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::scenes {

// Writes the shell's scenes into `folder` at twice their size and returns
// the files written. Settings are read from and written to a scratch folder,
// never the user's.
juce::Array<juce::File> writeShellScenes(const juce::File& folder);

}  // namespace tw6::scenes
