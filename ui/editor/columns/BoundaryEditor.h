// BoundaryEditor is the thin handle over one dynamics boundary, the place
// where two neighbouring dynamic groups meet on the 0..127 scale. Dragging
// it sideways moves that bound: while the mouse moves only the model's
// working copy changes and the columns follow it live; the release becomes
// at most one undoable command. The handle decides nothing itself: it
// reports presses, drags and releases through its callbacks, which the
// overlay wires when it rebuilds its structure.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit {

class BoundaryEditor : public juce::Component {
public:
    BoundaryEditor();
    ~BoundaryEditor() override = default;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Converts an x on the canvas to a dynamics value 0..127.
    std::function<int(float)> valueForX;
    std::function<void(int)> onDragStart;
    // The boundary's index and the value under the pointer.
    std::function<void(int, int)> onDragTo;
    std::function<void(int)> onDragEnd;
    int index = 0;  // boundary i lies between group i and group i + 1
    int value = 0;  // the bound it stands on, set by every layout
};

}  // namespace tw6::ui::zovedit

namespace tw6::ui::zovedit::logic {

// The model's side of a boundary drag: the drag starts with a working copy
// of the bounds and moves one bound of that copy.
// Starts a drag of bound `b`; false (and nothing changes) for an index
// that names no bound.
bool beginBoundaryDrag(ZovEditModel& model, int b);
// Moves the dragged bound towards `value` within its neighbours' limits;
// nothing while no drag is in progress.
void dragBoundary(ZovEditModel& model, int value);
// The drag ends in commitBoundaryDrag (ChipEvents.h): at most one command.

}  // namespace tw6::ui::zovedit::logic
