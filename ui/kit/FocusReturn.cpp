/*
 * Remembers the focused component at construction and gives the focus back when a window's answer
 * arrives. The two show helpers wrap the caller's callback with returningFocus, so restore runs
 * before the answer is handled. A FocusReturn therefore has to be built before its window opens
 * and takes the focus.
 */
#include "ui/kit/FocusReturn.h"

namespace tw6::ui::widgets {

namespace {

// Whether `c` can hold the focus now: on screen and enabled with all its
// parents (a disabled parent hands the focus on at once).
bool canTakeFocus(const juce::Component* c) { return c != nullptr && c->isShowing() && c->isEnabled(); }

}  // namespace

FocusReturn::FocusReturn(Fallback f)
    : focused(juce::Component::getCurrentlyFocusedComponent()), fallback(std::move(f)) {}

// The weak pointer turns null when the component is deleted, so the fallback then yields no target
// instead of a dangling one.
FocusReturn::FocusReturn(juce::Component* f)
    : FocusReturn([weak = juce::Component::SafePointer<juce::Component>(f)] { return weak.getComponent(); }) {}

juce::Component* FocusReturn::target() const {
    if (canTakeFocus(focused.getComponent())) return focused.getComponent();
    juce::Component* other = fallback ? fallback() : nullptr;
    return canTakeFocus(other) ? other : nullptr;
}

void FocusReturn::restore() const {
    juce::Component* to = target();
    // The modal check belongs here and not in target, which names a component even while a modal
    // window blocks it.
    if (to == nullptr || to->isCurrentlyBlockedByAnotherModalComponent()) return;
    to->grabKeyboardFocus();
}

void showAlertReturningFocus(const juce::MessageBoxOptions& options, std::function<void(int)> answered,
                             FocusReturn focus) {
    juce::AlertWindow::showAsync(options, returningFocus(std::move(focus), [answered = std::move(answered)](int r) {
                                     if (answered) answered(r);
                                 }));
}

void showMenuReturningFocus(juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void(int)> chosen, FocusReturn focus) {
    menu.showMenuAsync(options, returningFocus(std::move(focus), [chosen = std::move(chosen)](int r) {
                           if (chosen) chosen(r);
                       }));
}

}  // namespace tw6::ui::widgets
