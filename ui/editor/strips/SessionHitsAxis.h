// SessionHitsAxis is the thin band under the group canvas that labels the
// canvas's horizontal scale: fixed decibel marks, and every boundary between
// two dynamic groups with its level in dB. It scrolls and zooms with the
// canvas. Passive: the overlay pushes the scale and boundaries in and
// repaints it, and clicks pass through it to what lies beneath.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "ui/editor/overlay/ZovEditDeps.h"

namespace tw6::ui::zovedit {

class SessionHitsAxis : public juce::Component, public juce::SettableTooltipClient {
public:
    SessionHitsAxis();

    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    int contentWidth = 1;                  // canvas content width in pixels, at least 1
    int scrollX = 0;                       // the canvas's horizontal scroll offset
    std::vector<double> boundaryFractions;  // each group boundary's velocity / 127, in order
    int accentHue = 1;                     // colours the session's hit ticks
    const SessionHistogram* histogram = nullptr;  // the overlay's; none until the chrome is built
};

}  // namespace tw6::ui::zovedit
