// The ghost drawn under the pointer while sample chips are dragged to
// another dynamic group: the dragged sample's name on its group's colour,
// with "+n" when n more samples travel with it. It never takes a click, so
// the columns under it keep receiving the drag.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::zovedit {

class SampleDragGhost : public juce::Component {
public:
    SampleDragGhost();
    void paint(juce::Graphics& g) override;

    // "  +n" after the name for count 2 or more.
    static juce::String text(const juce::String& label, int count);

    juce::String label;
    juce::Colour colour;
    int count = 1;
};

}  // namespace tw6::ui::zovedit
