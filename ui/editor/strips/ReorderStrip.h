// ReorderStrip is the segmented strip of the room-channel filter and of the
// articulation filter: "ALL", one segment per definition, then "＋". Besides
// selecting, a definition segment can be dragged to a new place and a
// popup click opens the definition's menu; the overlay sets the labels and
// the callbacks. The strip knows nothing of channels or articulations: it
// reports segment indices and positions only.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui/kit/T6SegmentGroup.h"

namespace tw6::ui::zovedit {

class ReorderStrip : public ui::widgets::T6SegmentGroup {
public:
    // The horizontal movement, in px, after which an armed press drags.
    static constexpr int kDragThreshold = 4;

    ReorderStrip();
    ~ReorderStrip() override = default;

    // Forgets any press or drag in progress (new labels make it meaningless).
    void resetPress();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The segment whose box holds a point, or -1.
    int segmentUnder(juce::Point<float> p) const;

    // Moves the definition at movable position `from` to position `to`.
    std::function<void(int from, int to)> onReorder;
    // Popup click: the segment under the pointer (-1: none), in screen space.
    std::function<void(int segment, juce::Point<int> screenPos)> onSegmentMenu;
    int pressedSegment = -1;       // segment of the last left press, -1: none
    bool reorderArmed = false;     // that press may become a drag; its selection waits for the release
    bool reorderDragging = false;  // the press moved far enough to drag
    int dropIndex = -1;            // gap where the dragged segment would land, -1: none
    float dragX = 0.0f;            // pointer x of the last drag event

private:
    std::vector<juce::Rectangle<int>> allSegmentBounds() const;
};

}  // namespace tw6::ui::zovedit

namespace tw6::ui::zovedit::logic {

// Gap g (0 to n - 2) lies between segment g and g + 1 of a strip of n
// segments ("ALL", the definitions, "＋"). The gap a drag at x points to:
// it follows the midpoint of the definition segment under the pointer.
int reorderDropGap(const std::vector<juce::Rectangle<int>>& segments, float x);

// The move a drop of segment `pressed` into gap `gap` asks for, as movable
// positions (from, to); none for no gap or either gap beside the segment.
std::optional<std::pair<int, int>> reorderMove(int pressed, int gap);

// Left edge of the drop marker for a gap.
float dropMarkerX(const std::vector<juce::Rectangle<int>>& segments, int gap);

// Centre of the floating label of width 2 * half, kept inside the strip.
float floatingLabelCentre(float dragX, float half, float stripWidth);

}  // namespace tw6::ui::zovedit::logic
