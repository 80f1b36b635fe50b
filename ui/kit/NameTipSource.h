// A component that can name whatever lies at a point of it, for short hover
// names that are not full tooltips.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::widgets {

class NameTipSource {
public:
    virtual ~NameTipSource() = default;
    virtual juce::String nameTipAt(juce::Point<int> p) const = 0;
};

// The component property that carries a name tip, for components that hold
// one as a property instead of answering nameTipAt.
const juce::Identifier& kNameTipProperty();

}  // namespace tw6::ui::widgets
