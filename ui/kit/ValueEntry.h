// The value menu of a kit slider ("Type a value…", "Reset to default") and the
// inline field in which a value is typed. A typed value is read leniently,
// held within the slider's range and set as one gesture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tw6::ui::widgets {

class ValueEntry {
public:
    ValueEntry() = default;
    ~ValueEntry();
    ValueEntry(const ValueEntry&) = delete;
    ValueEntry& operator=(const ValueEntry&) = delete;

    // Opens the field over the slider, as the topmost child of the slider's
    // topmost ancestor. Nothing opens on a disabled slider or an empty range.
    void open(juce::Slider& slider, const juce::String& valueText, const juce::String& label, const juce::String& unit);
    // Accepts the field's text. True when the field is closed afterwards or
    // there was nothing to commit; false when the text is not a number.
    bool commit();
    // Closes the field without changing anything.
    void cancel();

    bool isOpen() const { return editor != nullptr; }
    juce::TextEditor* field() const { return editor.get(); }
    juce::Slider* targetSlider() const { return target.getComponent(); }

private:
    void close();

    std::unique_ptr<juce::TextEditor> editor;
    juce::Component::SafePointer<juce::Slider> target;
    juce::String shownText;
};

inline constexpr int kValueMenuTypeId = 1;
inline constexpr int kValueMenuResetId = 2;

struct ValueMenuItem {
    int id = 0;
    juce::String text;
    bool enabled = false;
};

// The two items of a slider's value menu, in order.
std::vector<ValueMenuItem> valueMenuItems(const juce::Slider& slider, const juce::String& defaultText);

// Carries out a menu result: 1 opens the field, any other non-zero result
// resets the slider to its double-click value as one gesture, 0 does nothing.
void applyValueMenuResult(int result, ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                          const juce::String& label, const juce::String& unit);

// The menu's answer: applies a result unless the slider is gone by then.
std::function<void(int)> valueMenuAnswer(ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                                         const juce::String& label, const juce::String& unit);

// Shows the value menu asynchronously, targeted at the slider. The answer does
// nothing when the slider is gone by then.
void showSliderValueMenu(ValueEntry& entry, juce::Slider& slider, const juce::String& valueText,
                         const juce::String& label, const juce::String& defaultText, const juce::String& unit);

// The field's box in its host's coordinates, from the slider's box there: at
// least 72 px wide, 22 px high, centred on the slider and kept inside the host.
juce::Rectangle<int> valueEntryBounds(juce::Rectangle<int> sliderInHost, int hostWidth, int hostHeight);

// The field's hint: the range and the unit, e.g. "−24 – 24".
juce::String valueEntryHint(double minimum, double maximum, const juce::String& unit);

// The field's accessible title: the label (else the slider's title, else
// "Value") followed by ": type a value".
juce::String valueEntryTitle(const juce::String& label, const juce::String& sliderTitle);

// Makes the inline editor of an editable label draw its text where the label
// draws it at rest: the label's justification inside the label's border.
// Called when the editor shows (the toolkit's editor starts at the top left).
void matchLabelEditor(juce::Label& label);

}  // namespace tw6::ui::widgets
