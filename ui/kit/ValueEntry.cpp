/*
 * Turns text typed over a slider into one change of its value, and builds the menu that offers
 * this beside a reset. The menu's answer runs later and either opens the field or resets the
 * slider. While the field is open, the entry holds the editor, a weak pointer to the slider and
 * the text the field started with. Return and loss of focus go to commit, which compares, parses,
 * closes and then sets the value; Escape closes without setting it.
 */
#include "ui/kit/ValueEntry.h"

#include "ui/kit/FocusReturn.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TypedNumber.h"

namespace tw6::ui::widgets {

namespace {

constexpr int kMinFieldWidth = 72;
constexpr int kFieldHeight = kTextFieldHeight;

juce::String fromUtf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

}  // namespace

// A 40 by 10 slider at (10, 5) in a 300 by 200 host widens to 72. Centring gives left 10 + 20 - 36
// = -6 and top 5 + 5 - 11 = -1, both held at 0. The inner max with 0 keeps the clamp's upper limit
// from falling below its lower one when the host is shorter than the field.
juce::Rectangle<int> valueEntryBounds(juce::Rectangle<int> s, int hostW, int hostH) {
    const int w = std::min(std::max(s.getWidth(), kMinFieldWidth), hostW);
    const int h = std::min(kFieldHeight, hostH);
    const int left = std::clamp(s.getX() + s.getWidth() / 2 - w / 2, 0, std::max(hostW - w, 0));
    const int top = std::clamp(s.getY() + s.getHeight() / 2 - kFieldHeight / 2, 0, std::max(hostH - kFieldHeight, 0));
    return {left, top, w, h};
}

juce::String valueEntryHint(double minimum, double maximum, const juce::String& unit) {
    // The dash is written as UTF-8 bytes and has to go through fromUTF8, because juce::String's
    // plain char constructor expects ASCII.
    juce::String hint = fromUtf8(logic::displayNumber(minimum, 3)) + juce::String::fromUTF8(" \xE2\x80\x93 ") +
                        fromUtf8(logic::displayNumber(maximum, 3));
    if (unit.isNotEmpty()) hint << " " << unit;
    return hint;
}

juce::String valueEntryTitle(const juce::String& label, const juce::String& sliderTitle) {
    const juce::String name = label.isNotEmpty() ? label : (sliderTitle.isNotEmpty() ? sliderTitle : juce::String("Value"));
    return name + ": type a value";
}

// The callbacks capture this entry, so they are cleared before the editor goes: a focus loss
// during its destruction must not call commit on an entry that is being destroyed.
ValueEntry::~ValueEntry() {
    if (editor != nullptr) {
        editor->onReturnKey = nullptr;
        editor->onEscapeKey = nullptr;
        editor->onFocusLost = nullptr;
    }
    editor.reset();
}

// Releasing the editor makes isOpen false at once, while the object itself lives on in the retired
// pointer.
void ValueEntry::close() {
    target = nullptr;
    if (editor == nullptr) return;
    // Closing runs inside the editor's own key and focus callbacks: take it
    // off screen now and delete it once the callback has returned.
    std::shared_ptr<juce::TextEditor> retired(editor.release());
    // Cleared before the editor is hidden and removed, since either step can take its focus away
    // and would otherwise run commit again from inside close.
    retired->onReturnKey = nullptr;
    retired->onEscapeKey = nullptr;
    retired->onFocusLost = nullptr;
    retired->setVisible(false);
    if (auto* parent = retired->getParentComponent()) parent->removeChildComponent(retired.get());
    // The empty message holds the last reference, so the editor is deleted when the message is
    // disposed of. The pointer is shared because a std::function needs a callable that can be
    // copied.
    juce::MessageManager::callAsync([retired] {});
}

void ValueEntry::cancel() { close(); }

void ValueEntry::open(juce::Slider& slider, const juce::String& valueText, const juce::String& label,
                      const juce::String& unit) {
    // An earlier field closes without committing its text, even when the checks below then refuse
    // to open a new one.
    close();
    juce::Component* host = slider.getTopLevelComponent();
    if (!slider.isEnabled() || !(slider.getMinimum() < slider.getMaximum())) return;
    target = &slider;
    // Kept so that commit can tell an untouched field from an edited one.
    shownText = valueText;

    editor = std::make_unique<juce::TextEditor>();
    juce::TextEditor& e = *editor;
    e.setMultiLine(false, false);
    e.setReturnKeyStartsNewLine(false);
    // Return and Escape still run the callbacks below but go no further, so a parent's key
    // handling does not act on them too.
    e.setEscapeAndReturnKeysConsumed(true);
    e.setSelectAllWhenFocused(true);
    e.setJustification(juce::Justification::centred);
    e.setFont(designFont(type::body));
    e.setColour(juce::TextEditor::backgroundColourId, colourOf(Tok::well));
    e.setColour(juce::TextEditor::textColourId, colourOf(Tok::textStrong));
    e.setColour(juce::TextEditor::outlineColourId, colourOf(Tok::edge));
    e.setColour(juce::TextEditor::focusedOutlineColourId, colourOf(Tok::edge));
    e.setColour(juce::TextEditor::highlightColourId, colourOf(Tok::accentWash));
    e.setColour(juce::CaretComponent::caretColourId, colourOf(Tok::accent));
    const juce::String title = valueEntryTitle(label, slider.getTitle());
    e.setTitle(title);
    e.setName(title);
    const juce::String hint = valueEntryHint(slider.getMinimum(), slider.getMaximum(), unit);
    e.setTooltip(hint);
    e.setTextToShowWhenEmpty(hint, colourOf(Tok::textDim));
    e.setText(valueText, juce::dontSendNotification);

    if (host != nullptr) {
        // A slider that is its own topmost component has no parent to convert from, so its local
        // bounds serve directly.
        const auto inHost = host == &slider ? slider.getLocalBounds()
                                            : host->getLocalArea(slider.getParentComponent(), slider.getBounds());
        e.setBounds(valueEntryBounds(inHost, host->getWidth(), host->getHeight()));
    }
    // The result is ignored on purpose here: text that is not a number leaves the field open to be
    // corrected.
    e.onReturnKey = [this] { commit(); };
    e.onEscapeKey = [this] { close(); };
    // Once focus has gone there is nobody left to correct the text, so text that does not parse is
    // dropped with the field.
    e.onFocusLost = [this] {
        if (!commit()) close();
    };
    e.setVisible(true);
    if (host != nullptr) {
        host->addAndMakeVisible(e);
        e.toFront(false);
    }
    e.selectAll();
    // Comes last because a component can take the keyboard focus only once it is showing.
    e.grabKeyboardFocus();
}

bool ValueEntry::commit() {
    // Taken before close, which clears the target. It is null when the slider was deleted while
    // the field was open.
    juce::Slider* slider = target.getComponent();
    if (editor == nullptr || slider == nullptr) {
        if (editor != nullptr) close();
        return true;
    }
    const juce::String text = editor->getText();
    // Untouched text sets nothing: were 0.3333 shown as 0.33, reading it back would move the
    // slider by merely opening and leaving the field.
    if (text == shownText) {
        close();
        return true;
    }
    const auto value = logic::parseTypedNumber(text.toStdString());
    if (!value) return false;
    const double lo = slider->getMinimum();
    const double hi = slider->getMaximum();
    // The field closes before the value is set, because the synchronous notification runs the
    // slider's listeners at once and they should find no field open.
    close();
    const juce::Slider::ScopedDragNotification gesture(*slider);
    // With a range of -24 to 24, a typed 30 sets 24 rather than being refused.
    slider->setValue(juce::jlimit(lo, hi, *value), juce::sendNotificationSync);
    return true;
}

std::vector<ValueMenuItem> valueMenuItems(const juce::Slider& slider, const juce::String& defaultText) {
    juce::String reset = "Reset to default";
    if (defaultText.isNotEmpty()) reset << " (" << defaultText << ")";
    // Reset relies on the slider's double-click value, so it is greyed out when none is enabled.
    return {
        {kValueMenuTypeId, juce::String::fromUTF8("Type a value\xE2\x80\xA6"), slider.isEnabled()},
        {kValueMenuResetId, reset, slider.isDoubleClickReturnEnabled() && slider.isEnabled()},
    };
}

void applyValueMenuResult(int result, ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                          const juce::String& label, const juce::String& unit) {
    // Zero is what a popup menu reports when it is dismissed without a choice, so item ids must
    // not be zero.
    if (result == 0) return;
    if (result == kValueMenuTypeId) {
        entry.open(slider, valueText, label, unit);
        return;
    }
    // Listeners get a drag start here and a drag end when this leaves scope, so the value has to
    // be set in between.
    const juce::Slider::ScopedDragNotification gesture(slider);
    slider.setValue(slider.getDoubleClickReturnValue(), juce::sendNotificationSync);
}

std::function<void(int)> valueMenuAnswer(ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                                         const juce::String& label, const juce::String& unit) {
    // The menu outlives nothing: a weak reference, so that an answer that
    // comes after the slider is gone does nothing. The entry lives in the
    // slider, so it is only touched while the slider is.
    juce::Component::SafePointer<juce::Slider> weak(&slider);
    ValueEntry* entryPtr = &entry;
    // The texts are captured by value because the answer runs after the caller's strings may be
    // gone. The weak pointer is tested before the entry pointer is used.
    return [weak, entryPtr, valueText, label, unit](int result) {
        if (weak == nullptr || result == 0) return;
        applyValueMenuResult(result, *entryPtr, *weak, valueText, label, unit);
    };
}

void showSliderValueMenu(ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                         const juce::String& label, const juce::String& defaultText, const juce::String& unit) {
    juce::PopupMenu menu;
    for (const ValueMenuItem& item : valueMenuItems(slider, defaultText)) menu.addItem(item.id, item.text, item.enabled);
    showMenuReturningFocus(menu, juce::PopupMenu::Options().withTargetComponent(&slider),
                           valueMenuAnswer(entry, slider, valueText, label, unit), FocusReturn(&slider));
}

void matchLabelEditor(juce::Label& label) {
    // Null unless the label is being edited at the moment.
    juce::TextEditor* editor = label.getCurrentTextEditor();
    if (editor == nullptr) return;
    // The editor's border takes the place of the label's; no indents on top.
    editor->setBorder(label.getLookAndFeel().getLabelBorderSize(label));
    editor->setIndents(0, 0);
    editor->setJustification(label.getJustificationType());
}

}  // namespace tw6::ui::widgets
