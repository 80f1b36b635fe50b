// ReorderStrip is the segmented strip of the room-channel filter and of the
// articulation filter: "ALL", one segment per definition, then "＋". Besides
// selecting, a definition segment can be dragged to a new place and a
// popup click opens the definition's menu; the overlay sets the labels and
// the callbacks.
#pragma once

#include <functional>

#include "ui/kit/T6SegmentGroup.h"

namespace tw6::ui::zovedit {

class ReorderStrip : public ui::widgets::T6SegmentGroup {
public:
    ReorderStrip();
    ~ReorderStrip() override = default;

    // Forgets any press or drag in progress (new labels make it meaningless).
    void resetPress();

    std::function<void(int from, int to)> onReorder;
    std::function<void(int segment, juce::Point<int> screenPos)> onSegmentMenu;
    int pressedSegment = -1;
    bool reorderArmed = false;
    bool reorderDragging = false;
    int dropIndex = -1;
    float dragX = 0.0f;
};

}  // namespace tw6::ui::zovedit
