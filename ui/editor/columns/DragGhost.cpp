/*
 * Paints a translucent rounded bar that fills the component's bounds, using the label, colour and
 * count its owner has set, and lets mouse events pass to what lies beneath.
 */
#include "ui/editor/columns/DragGhost.h"

#include <algorithm>

#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

SampleDragGhost::SampleDragGhost() {
    setInterceptsMouseClicks(false, false);
    setAlwaysOnTop(true);
}

juce::String SampleDragGhost::text(const juce::String& name, int n) {
    // The count includes the named sample, so 3 gives "Kick  +2", while 1 or less gives the bare
    // name.
    return n >= 2 ? name + "  +" + juce::String(n - 1) : name;
}

void SampleDragGhost::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    // Capped at half the height, so a low bar ends in half circles.
    const float corner = std::min(static_cast<float>(Theme::instance().radiusM), h * 0.5f);
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xD9)));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xE6)));
    g.drawRoundedRectangle(0.75f, 0.75f, std::max(0.0f, w - 1.5f), std::max(0.0f, h - 1.5f), corner, 1.5f);
    g.setColour(juce::Colours::white);
    g.setFont(widgets::designFont(type::body).withHeight(std::min(h - 8.0f, 14.0f)));
    g.drawText(text(label, count), juce::Rectangle<int>(7, 0, std::max(0, getWidth() - 14), getHeight()),
               juce::Justification::centredLeft, true);
}

}  // namespace tw6::ui::zovedit
