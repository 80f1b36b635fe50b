/*
 * Draws a combo box as a chip and keeps its JUCE colour ids in step with the theme. The chip
 * listens to the theme from construction to destruction, and each themeChanged resets the ids and
 * repaints. Painting goes from paint through componentState to paintState, which takes its colours
 * from the theme, not from the ids.
 */
#include "ui/kit/T6DropChip.h"

#include "ui/kit/Painters.h"

namespace tw6::ui::widgets {

namespace {
constexpr float kChevronStroke = 1.4f;
}

Chevron chipChevron(float w, float h) {
    Chevron c;
    // The width stops growing at 7 and the right margin never drops below 6. For w = 100 and h =
    // 24: s = 7, xr = 92.8, xl = 85.8, d = 1.925, cy = 12.
    c.s = std::min(0.38f * h, 7.0f);
    c.xr = w - std::max(0.3f * h, 6.0f);
    c.xl = c.xr - c.s;
    c.d = 0.55f * c.s / 2;
    c.cy = h / 2;
    return c;
}

Tok chipOutline(const VisualState& s) { return s.hover && !s.disabled ? Tok::edgeStrong : Tok::edge; }

T6DropChip::T6DropChip(const juce::String& name) : juce::ComboBox(name) {
    setName(name);
    setTitle(name);
    // Called directly so that the ids hold theme colours from the start.
    themeChanged();
    Theme::instance().addListener(this);
}

// Without this the theme would keep a pointer to a destroyed chip.
T6DropChip::~T6DropChip() { Theme::instance().removeListener(this); }

void T6DropChip::themeChanged() {
    setColour(juce::ComboBox::textColourId, colourOf(Tok::textStrong));
    setColour(juce::ComboBox::backgroundColourId, colourOf(Tok::well));
    setColour(juce::ComboBox::outlineColourId, colourOf(Tok::edge));
    setColour(juce::ComboBox::arrowColourId, colourOf(Tok::textDim));
    repaint();
}

void T6DropChip::paint(juce::Graphics& g) { paintState(g, componentState(*this)); }

// The selected text is not drawn here: juce::ComboBox shows it in a child label, which paints
// after this.
void T6DropChip::paintState(juce::Graphics& g, const VisualState& state) {
    const PaintFrame frame(g, state);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float c = controlCornerFor(h);
    g.setColour(colourOf(Tok::well));
    g.fillRoundedRectangle(0, 0, w, h, c);
    g.setColour(colourOf(chipOutline(state)));
    g.drawRoundedRectangle(outlineRect({0, 0, w, h}), c, 1.0f);
    const Chevron v = chipChevron(w, h);
    juce::Path chevron;
    chevron.startNewSubPath(v.xl, v.cy - v.d);
    chevron.lineTo(v.xr - v.s / 2, v.cy + v.d);
    chevron.lineTo(v.xr, v.cy - v.d);
    g.setColour(colourOf(Tok::textDim));
    g.strokePath(chevron, juce::PathStrokeType(kChevronStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

}  // namespace tw6::ui::widgets
