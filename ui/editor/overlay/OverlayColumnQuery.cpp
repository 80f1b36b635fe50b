/*
 * Finds the column under a point given in overlay coordinates, testing the visible area first so
 * scrolled-out parts never match.
 */
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace tw6::ui::zovedit {

int ZovEditOverlay::columnAt(juce::Point<int> point) const {
    if (!columnsBounds.contains(point)) return -1;
    const juce::Point<int> inCanvas = canvas.getLocalPoint(this, point);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i]->getBounds().contains(inCanvas)) return i;
    }
    return -1;
}

}  // namespace tw6::ui::zovedit
