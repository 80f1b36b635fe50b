// STAND-INS, to be deleted when the branches that build these land: the
// header row's layout and the zoom (header verbs), the level panel (level
// panel branch) and the deletion of the selection with its confirmation
// (chip events branch). Each keeps only what the frame's keys, wheel and
// teardown need to run.
#include <algorithm>
#include <cmath>

#include "ui/editor/ZovEditOverlay.h"

namespace tw6::ui::zovedit {

bool ZovEditOverlay::isLevelPanelOpen() const { return false; }

void ZovEditOverlay::dropLevelPanel() {}

void ZovEditOverlay::deleteSelectedSamples() {
    // Stand-in: the real one asks first; this one only refuses an empty selection.
}

void ZovEditOverlay::layoutHeader(juce::Rectangle<int> r) {
    closeButton.setBounds(r.removeFromRight(std::min(r.getWidth(), 34)).withSizeKeepingCentre(34, 34));
    titleLabel.setBounds(r.removeFromLeft(std::min(r.getWidth(), 360)));
}

void ZovEditOverlay::setZoom(double newZoom, float anchor) {
    const double snapped = std::clamp(std::round(newZoom * 4.0) / 4.0, 1.0, 4.0);
    if (snapped == zoom) return;
    const double viewW = columnsBounds.getWidth();
    const double a = anchor < 0.0f ? viewW / 2.0 : anchor;
    const double start =
        viewW > 0.0 ? std::max(0.0, (hScrollBar.getCurrentRangeStart() + a) / (zoom * viewW) * viewW * snapped - a) : 0.0;
    zoom = snapped;
    layoutCanvas();
    hScrollBar.setCurrentRange(start, viewW, juce::dontSendNotification);
    layoutCanvas();
    refreshVisible();
}

}  // namespace tw6::ui::zovedit
