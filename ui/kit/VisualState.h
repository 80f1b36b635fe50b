// The interaction state a kit widget paints from, built on the stack at every
// paint: nothing about hover, press or enablement is cached between paints.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::widgets {

struct VisualState {
    bool hover = false;
    bool pressed = false;
    bool active = false;    // latched on (a toggle that is on)
    bool disabled = false;  // the widget or an ancestor is disabled
};

// The state of a widget that is not a button: hover while a pointer is over
// it or dragging it, pressed while a button is down on it, never active.
inline VisualState componentState(const juce::Component& c) {
    return {c.isMouseOverOrDragging(), c.isMouseButtonDown(), false, !c.isEnabled()};
}

// Opacity of everything a disabled widget draws.
inline constexpr float kDisabledOpacity = 0.35f;

// The paint frame every kit widget shares: a disabled widget draws into a
// transparency layer at kDisabledOpacity; an enabled one draws directly.
class PaintFrame {
public:
    PaintFrame(juce::Graphics& g, const VisualState& s) : graphics(g), layered(s.disabled) {
        if (layered) graphics.beginTransparencyLayer(kDisabledOpacity);
    }
    ~PaintFrame() {
        if (layered) graphics.endTransparencyLayer();
    }
    PaintFrame(const PaintFrame&) = delete;
    PaintFrame& operator=(const PaintFrame&) = delete;

private:
    juce::Graphics& graphics;
    bool layered;
};

// Corner of a control: half its height, at most the given radius.
inline float controlCorner(float height, float radius) { return std::min(height / 2.0f, radius); }
// The same with the theme's control radius.
float controlCornerFor(float height);

}  // namespace tw6::ui::widgets
