/*
 * Puts the strip's press and drag fields back to idle, where -1 means no segment.
 */
#include "ui/editor/ReorderStrip.h"

namespace tw6::ui::zovedit {

ReorderStrip::ReorderStrip() : T6SegmentGroup({}, "T6SegmentGroup") {}

void ReorderStrip::resetPress() {
    pressedSegment = -1;
    reorderArmed = false;
    reorderDragging = false;
    dropIndex = -1;
    dragX = 0.0f;
}

}  // namespace tw6::ui::zovedit
