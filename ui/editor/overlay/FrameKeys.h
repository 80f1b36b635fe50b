// The keys the library editor handles itself, as one pure decision: Escape
// closes an open level panel, Command+Z undoes and Shift+Command+Z redoes a
// library edit, Delete and Backspace delete the selected samples. Every
// other key goes on to the window (its shortcuts live there).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::zovedit::logic {

enum class FrameKey { None, CloseLevelPanel, Undo, Redo, DeleteSelection };

// What `key` does in the editor while the level panel is open or not.
// Escape with any of Shift, Control, Option or Command held is not the
// editor's: the panel stays open and the key goes on.
FrameKey frameKeyFor(const juce::KeyPress& key, bool levelPanelOpen);

}  // namespace tw6::ui::zovedit::logic
