// ZovChip is the small rounded bar that stands for one sample in its dynamic
// group's column: the display name on the group's colour, with marks for
// the selection, a solo, a silenced sample and a sample whose recorded level
// suggests another group. Two hot zones at its right end audition and mute
// it. It holds no model state: the column fills its fields on every refresh,
// and every user action leaves through a callback.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tw6::ui::zovedit {

class ZovChip : public juce::Component, public juce::SettableTooltipClient {
public:
    ZovChip() = default;
    ~ZovChip() override = default;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void(std::uint64_t, const juce::ModifierKeys&)> onClick;
    std::function<void(std::uint64_t)> onAudition;
    std::function<void(std::uint64_t, bool)> onMute;
    std::function<void(std::uint64_t, juce::Point<int>)> onDrag;
    std::function<void(std::uint64_t, juce::Point<int>)> onMenu;
    std::function<void(std::uint64_t, bool)> onDrop;
    std::function<void(std::uint64_t)> onOpen;

    std::uint64_t uid = 0;
    std::string label;
    bool muted = false;
    bool selected = false;
    bool misplaced = false;
    bool soloed = false;
    bool silenced = false;
    int groupIndex = 0;
    float downX = 0.0f;
    bool dragging = false;
};

}  // namespace tw6::ui::zovedit
