/*
 * Builds message boxes and opens them only after a check that their window has room. showMessage
 * goes through showMessageBox, which asks roomForNewWindow first and hands the box to
 * showAlertReturningFocus only on success. A refusal travels back as false, and showMessage then
 * makes sure the text has reached the status callback, if there is one.
 */
#include "ui/kit/MessageBoxes.h"

#include <utility>

#include "ui/kit/RepaintGate.h"

namespace tw6::ui::widgets {

namespace {

// Larger than any dialog or message box the program opens, for the room
// its window needs.
constexpr int kNewWindowWidth = 800;
constexpr int kNewWindowHeight = 600;

juce::MessageBoxIconType iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Failure: return juce::MessageBoxIconType::WarningIcon;
        case MessageKind::Question: return juce::MessageBoxIconType::QuestionIcon;
        case MessageKind::Report:
        case MessageKind::Prompt: break;
    }
    return juce::MessageBoxIconType::InfoIcon;
}

}  // namespace

juce::MessageBoxOptions messageBoxOptions(MessageKind kind, const juce::String& title, const juce::String& text,
                                          juce::Component* owner, const juce::StringArray& buttons) {
    auto options = juce::MessageBoxOptions().withIconType(iconOf(kind)).withTitle(title).withMessage(text);
    // With no buttons given the loop below adds none, so the box has exactly this one.
    if (buttons.isEmpty()) options = options.withButton("OK");
    for (const auto& b : buttons) options = options.withButton(b);
    return options.withAssociatedComponent(owner);
}

juce::String messageStatusText(const juce::String& title, const juce::String& text) { return title + ": " + text; }

bool roomForNewWindow(std::size_t more, const RoomCheck& check) {
    // May give up the memory reserve as a side effect, so this is more than a query.
    return roomFromReserve(RepaintGate::roomForRepaint(kNewWindowWidth, kNewWindowHeight) + more, check);
}

bool showMessageBox(const juce::MessageBoxOptions& options, std::function<void(int)> answered, FocusReturn focus,
                    const RoomCheck& check) {
    // Tested before anything is moved or shown: on false, answered is never called and the focus
    // is not touched.
    if (!roomForNewWindow(0, check)) return false;
    showAlertReturningFocus(options, std::move(answered), std::move(focus));
    return true;
}

bool showMessage(MessageKind kind, const juce::String& title, const juce::String& text, juce::Component* owner,
                 FocusReturn focus, const std::function<void(const juce::String&)>& status, const RoomCheck& check) {
    const bool failure = kind == MessageKind::Failure;
    // A failure is reported here and skipped after a refused box, so its text reaches status once
    // either way.
    if (failure && status) status(messageStatusText(title, text));
    if (showMessageBox(messageBoxOptions(kind, title, text, owner), nullptr, std::move(focus), check)) return true;
    // Said at once: a message that waited for room could wait for ever.
    if (!failure && status) status(messageStatusText(title, text));
    return false;
}

}  // namespace tw6::ui::widgets
