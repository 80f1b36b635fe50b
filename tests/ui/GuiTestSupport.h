// Helpers of the GUI tests: pumping the message loop, painting a component
// into an image, and reading colours at chosen points.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw6::test {

// Delivers pending async calls, timers and repaints for about ms milliseconds.
inline void pumpMessages(int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Pumps messages until `done` holds or about `ms` milliseconds have passed;
// whether it holds. The X server answers window focus asynchronously, later
// still on a loaded machine, so a test waits for it instead of guessing.
template <typename Done>
bool pumpUntil(Done done, int ms = 10000) {
    for (int waited = 0; !done() && waited < ms; waited += 10) pumpMessages(10);
    return done();
}

// Runs the message loop until every message posted before the call has
// been handled (a message posted now comes back); whether it came back
// within ten seconds.
inline bool runPostedMessages() {
    auto back = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([back] { *back = true; });
    return pumpUntil([&back] { return *back; });
}

// The message box on screen, if any.
inline juce::AlertWindow* currentAlert() {
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// Waits for a message box; the one on screen, or nullptr after ten seconds
// (a loaded machine shows it late; every caller expects one).
inline juce::AlertWindow* waitForAlert() {
    pumpUntil([] { return currentAlert() != nullptr; }, 10000);
    return currentAlert();
}

// Answers the message box on screen with `result` and lets its callback run.
inline void answer(int result) {
    auto* alert = currentAlert();
    if (alert == nullptr) {
        ADD_FAILURE() << "no message box to answer";
        return;
    }
    alert->exitModalState(result);
    pumpUntil([] { return currentAlert() == nullptr; }, 500);
    pumpMessages(30);  // the modal callback runs from the message loop
}

// Waits for the asynchronous message box of the shell, checks its title and
// text and answers it.
inline void expectMessage(const juce::String& title, const juce::String& text) {
    ASSERT_TRUE(pumpUntil([] { return currentAlert() != nullptr; })) << "no message box for " << title;
    auto* alert = currentAlert();
    EXPECT_EQ(alert->getName(), title);
    EXPECT_EQ(alert->getDescription(), title + ". " + text);
    alert->exitModalState(1);
    pumpUntil([] { return currentAlert() == nullptr; });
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
