// FocusReturn hands the keyboard focus back to whoever had it when a message
// box, dialog, file chooser or menu opened, once that closes. Such a window
// takes the focus while it shows; when it goes, the toolkit leaves the focus
// with no one, or the window system's focus event hands it to whichever
// component it last knew, so keys that only a component inside the editor
// answers (Ctrl+Z, Delete) went nowhere until the user clicked the canvas.
// Every opener of such a window goes through one of the helpers below.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace tw6::ui::widgets {

class FocusReturn {
public:
    // Who takes the focus when the remembered component is gone, hidden or
    // disabled by the time the window closes; asked only then, since the
    // window may outlive the component that opened it.
    using Fallback = std::function<juce::Component*()>;

    // Remembers the component that has the keyboard focus now.
    explicit FocusReturn(Fallback fallback = {});
    // As above, with a fixed fallback (held weakly).
    explicit FocusReturn(juce::Component* fallback);

    // Gives the focus back: to the remembered component when it can still
    // take it, else to the fallback. Nothing when neither can, or while
    // another modal window (one the answer opened, say) takes the input.
    void restore() const;

    // The component it would hand the focus to now; null for none.
    juce::Component* target() const;

private:
    juce::Component::SafePointer<juce::Component> focused;
    Fallback fallback;
};

// The toolkit's asynchronous message box; its answer first gives the focus
// back, then reaches `answered` (which may be empty).
void showAlertReturningFocus(const juce::MessageBoxOptions& options, std::function<void(int)> answered,
                             FocusReturn focus);

// The toolkit's asynchronous popup menu, likewise.
void showMenuReturningFocus(juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void(int)> chosen, FocusReturn focus);

// A result callback for a modal window or a file chooser (any argument
// list) that first gives the focus back, then runs `then`.
template <typename Then>
auto returningFocus(FocusReturn focus, Then then) {
    return [focus = std::move(focus), then = std::move(then)](auto&&... args) mutable {
        focus.restore();
        then(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace tw6::ui::widgets
