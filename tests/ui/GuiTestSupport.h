// Helpers of the GUI tests: pumping the message loop, painting a component
// into an image, and reading colours at chosen points.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::test {

// Delivers pending async calls, timers and repaints for about ms milliseconds.
inline void pumpMessages(int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Pumps messages until `done` holds or about `ms` milliseconds have passed;
// whether it holds. The X server answers window focus asynchronously, later
// still on a loaded machine, so a test waits for it instead of guessing.
template <typename Done>
bool pumpUntil(Done done, int ms = 3000) {
    for (int waited = 0; !done() && waited < ms; waited += 10) pumpMessages(10);
    return done();
}

// Gives `c` the keyboard focus, asking again until it holds. On X the
// window's own focus arrives asynchronously (later still on a loaded
// machine) and can move a component's focus away again, so a test that
// needs a focused component checks it right after this, and a test of what
// losing the focus does calls the field's focusLost itself.
inline bool focus(juce::Component& c) {
    return pumpUntil([&c] {
        if (!c.hasKeyboardFocus(true)) c.grabKeyboardFocus();
        return c.hasKeyboardFocus(true);
    });
}

// The component painted into an ARGB image at scale 1, over a clear background.
inline juce::Image paintToImage(juce::Component& c) {
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

// Whether two colours are equal within a small tolerance per channel, as
// antialiasing and blending round.
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 3) {
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// A synthetic mouse event at a point of a component.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                int clicks = 1) {
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                            now, p, now, clicks, false);
}

}  // namespace tw6::test
