// File drag and drop onto the main window: the texts and the target column.
// While files hover over the library editor, the dynamic-group column under
// the pointer is highlighted and the status line says where the samples will
// go; a drop imports them into that group, or places them by hit level when
// the pointer is on no column.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editing/ZovEditModel.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace tw6::maker {

// The status line while files hover: over column `column` (a dynamic group
// position) or, for -1, anywhere else.
juce::String dropHint(const ui::zovedit::logic::ZovEditModel& model, int column);

// The column under `pointInEditor` (the editor's own coordinates), or -1.
int dropColumnAt(const ui::zovedit::ZovEditOverlay& editor, juce::Point<int> pointInEditor);

// Highlights column `column` as the drop target (-1: none) and lays the
// columns out again.
void showDropTarget(ui::zovedit::ZovEditOverlay& editor, int column);

}  // namespace tw6::maker
