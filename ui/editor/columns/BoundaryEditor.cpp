/*
 * Reports presses, moves and releases on a boundary handle as callback calls that carry its index,
 * and changes the model's side of a drag. beginBoundaryDrag has to come first: it marks the bound
 * and copies the list that dragBoundary then edits. The model's own bounds stay untouched
 * meanwhile, so commitBoundaryDrag can compare the two lists and keep the old one for its command.
 */
#include "ui/editor/columns/BoundaryEditor.h"

#include "ui/editor/columns/CanvasLayout.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

BoundaryEditor::BoundaryEditor() {
    setName("Dynamics boundary");
    setTitle("Dynamics boundary");
    setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
}

void BoundaryEditor::mouseDown(const juce::MouseEvent&) {
    if (onDragStart) onDragStart(index);
}

void BoundaryEditor::mouseDrag(const juce::MouseEvent& e) {
    // Needs both: one converts the x, the other receives the result.
    if (!valueForX || !onDragTo) return;
    // The canvas's x, not the handle's: the handle itself moves with the drag.
    const float x = getParentComponent() != nullptr
                        ? e.getEventRelativeTo(getParentComponent()).position.x
                        : e.position.x + static_cast<float>(getX());
    onDragTo(index, valueForX(x));
}

void BoundaryEditor::mouseUp(const juce::MouseEvent&) {
    if (onDragEnd) onDragEnd(index);
}

void BoundaryEditor::paint(juce::Graphics& g) {
    g.setColour(colourOf(Tok::edge));
    g.fillRect(getWidth() / 2 - 1, 0, 2, getHeight());
}

std::unique_ptr<juce::AccessibilityHandler> BoundaryEditor::createAccessibilityHandler() {
    // The title carries the bound; the handle offers no actions and no value.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider);
}

}  // namespace tw6::ui::zovedit

namespace tw6::ui::zovedit::logic {

bool beginBoundaryDrag(ZovEditModel& model, int b) {
    if (b < 0 || static_cast<std::size_t>(b) >= model.bounds.size()) return false;
    model.draggedDivider = b;
    model.dragBounds = model.bounds;
    return true;
}

void dragBoundary(ZovEditModel& model, int value) {
    // beginBoundaryDrag sets this index and commitBoundaryDrag resets it to -1, so a late move
    // changes nothing.
    if (model.draggedDivider < 0) return;
    dragBoundTo(model.dragBounds, model.draggedDivider, value);
}

}  // namespace tw6::ui::zovedit::logic
