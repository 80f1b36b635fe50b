// The room-channel level panel: a small floating card over the editor with
// one slider (0 to 100 %) per channel that carries a default level. A
// finished slider gesture that changed the value reports the new level once;
// the overlay turns it into one undoable command.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/editor/strips/LevelPanelRules.h"
#include "ui/kit/T6HSlider.h"

namespace tw6::ui::zovedit {

class ZovEditOverlay::ChannelLevelPanel : public juce::Component {
public:
    using Row = logic::LevelRow;

    ChannelLevelPanel();
    ~ChannelLevelPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Takes the rows; rebuilds the sliders (and the panel's size) only when
    // the channels themselves changed, so a refresh never disturbs a row
    // being dragged.
    void setRows(std::vector<Row> newRows, int accentIndex);

    // Whether a slider callback of this panel is running: the panel and its
    // sliders must then outlive the call, so whoever closes it retires it
    // instead of deleting it at once.
    bool insideSliderCallback() const { return callbackDepth > 0; }
    // Whether a component is the field of a value being typed into one of
    // the panel's sliders (the field lives on the top-level component).
    bool ownsValueField(const juce::Component* c) const;

    std::function<void(std::uint32_t channelIndex, std::uint64_t channelId, double level)> onCommit;
    std::vector<Row> rows;
    std::vector<std::unique_ptr<widgets::T6HSlider>> sliders;
    int labelWidth = 64;
    int valueWidth = 40;
    int dragRow = -1;
    double dragStartValue = 0.0;

private:
    void rebuildSliders(int accentIndex);
    void finishGesture(int row);

    int callbackDepth = 0;
};

// Takes a component off screen now and deletes it once the current event has
// returned: for components whose own callbacks are still on the stack.
void retireComponentLater(std::unique_ptr<juce::Component> component);

}  // namespace tw6::ui::zovedit
