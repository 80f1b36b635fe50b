/*
 * Turns presses on a segmented strip into a selection, a reorder or a popup menu. A left press on
 * an enabled segment between the first and the last only arms it; enough movement makes it a drag,
 * and the release then either selects the segment or reports a move through onReorder. The mouse
 * handlers leave their progress in the press and drag fields, which paint reads to draw the lifted
 * segment, the drop marker and the floating label. The functions in logic work on plain boxes and
 * numbers, without the component.
 */
#include "ui/editor/strips/ReorderStrip.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

constexpr juce::uint8 kLiftAlpha = 0x2e;        // the lifted segment's wash
constexpr juce::uint8 kNoOpMarkerAlpha = 0x59;  // a marker beside the dragged segment: nothing would move
constexpr juce::uint8 kLabelFillAlpha = 0xeb;
constexpr float kMarkerWidth = 3.0f;
constexpr float kLabelPad = 22.0f;

}  // namespace

namespace logic {

// Finds the last definition segment whose left edge is at or before x, then takes the gap on the
// side of its midpoint where x lies. With five segments of 40 px starting at 0, x = 105 gives g =
// 1, so segment 2 (midpoint 100) is tested and the result is gap 2. An x beyond the definitions
// gives gap 0 or n - 2; fewer than three segments give -1.
int reorderDropGap(const std::vector<juce::Rectangle<int>>& s, float x) {
    const int n = static_cast<int>(s.size());
    if (n < 3) return -1;
    int g = 0;
    for (int k = 1; k <= n - 3; ++k) {
        if (x >= static_cast<float>(s[static_cast<std::size_t>(k + 1)].getX())) g = k;
    }
    const auto& c = s[static_cast<std::size_t>(g + 1)];
    return x < static_cast<float>(c.getX()) + static_cast<float>(c.getWidth()) / 2.0f ? g : g + 1;
}

std::optional<std::pair<int, int>> reorderMove(int pressed, int gap) {
    if (gap < 0 || gap == pressed - 1 || gap == pressed) return std::nullopt;
    // Taking the segment out shifts the later ones down by one, so a gap to its right loses one:
    // segment 1 in gap 3 gives (0, 2), segment 3 in gap 0 gives (2, 0).
    return std::make_pair(pressed - 1, gap > pressed ? gap - 1 : gap);
}

float dropMarkerX(const std::vector<juce::Rectangle<int>>& s, int gap) {
    const int n = static_cast<int>(s.size());
    if (gap < n - 2) return static_cast<float>(s[static_cast<std::size_t>(gap + 1)].getX()) - 1.5f;
    // The last gap is measured from the right edge of the last definition; the 1.5 is half of
    // kMarkerWidth, which centres the marker.
    return static_cast<float>(s[static_cast<std::size_t>(n - 2)].getRight()) - 1.0f - 1.5f;
}

float floatingLabelCentre(float x, float half, float width) {
    if (x < half) return half;
    // The inner max pins a label wider than the strip to the left edge. With half = 30 and width =
    // 200, x = 190 gives 170.
    return std::min(x, std::max(width - half, half));
}

}  // namespace logic

ReorderStrip::ReorderStrip() : T6SegmentGroup({}, "T6SegmentGroup") {}

void ReorderStrip::resetPress() {
    pressedSegment = -1;
    reorderArmed = false;
    reorderDragging = false;
    dropIndex = -1;
    dragX = 0.0f;
}

std::vector<juce::Rectangle<int>> ReorderStrip::allSegmentBounds() const {
    std::vector<juce::Rectangle<int>> boxes;
    for (int i = 0; i < segmentCount(); ++i) boxes.push_back(segmentBounds(i));
    return boxes;
}

int ReorderStrip::segmentUnder(juce::Point<float> p) const {
    for (int i = 0; i < segmentCount(); ++i) {
        const auto b = segmentBounds(i).toFloat();
        // Half-open in x, so a point on a shared edge belongs to the right-hand segment alone.
        if (p.x >= b.getX() && p.x < b.getRight() && p.y >= 0.0f && p.y < b.getHeight()) return i;
    }
    return -1;
}

void ReorderStrip::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    // Clearing the press here makes the release after a menu click do nothing.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown()) {
        reorderArmed = false;
        reorderDragging = false;
        pressedSegment = -1;
        if (onSegmentMenu) onSegmentMenu(segmentUnder(e.position), localPointToGlobal(e.getPosition()));
        return;
    }
    const int i = segmentUnder(e.position);
    pressedSegment = i;
    reorderDragging = false;
    dropIndex = -1;
    const int n = segmentCount();
    if (i >= 1 && i <= n - 2 && isSegmentEnabled(i)) {
        // The selection waits for the release: this press may be a drag.
        reorderArmed = true;
        return;
    }
    reorderArmed = false;
    T6SegmentGroup::mouseDown(e);
}

void ReorderStrip::mouseDrag(const juce::MouseEvent& e) {
    const int n = segmentCount();
    // Three segments hold a single definition, which has nowhere to go.
    if (!isEnabled() || !reorderArmed || n <= 3) return;
    // The distance is rounded, so 3.5 px already counts as 4. Once dragging, the test is skipped:
    // moving back to the start does not turn the drag into a click.
    if (!reorderDragging && std::lround(std::abs(e.position.x - e.mouseDownPosition.x)) < kDragThreshold) return;
    reorderDragging = true;
    dragX = e.position.x;
    dropIndex = logic::reorderDropGap(allSegmentBounds(), dragX);
    repaint();
}

void ReorderStrip::mouseUp(const juce::MouseEvent&) {
    // The press is copied and cleared before any callback runs, so a handler that changes the
    // strip meets no press in progress. A strip disabled during the press clears it too, but
    // reports nothing.
    const int p = pressedSegment;
    const bool dragged = reorderDragging;
    const bool armed = reorderArmed;
    const int d = dropIndex;
    pressedSegment = -1;
    dropIndex = -1;
    reorderArmed = false;
    reorderDragging = false;
    if (!isEnabled()) return;
    if (!dragged) {
        if (armed && p >= 0 && p < segmentCount() && isSegmentEnabled(p) && p != selected) {
            selected = p;
            repaint();
            if (onChange) onChange(p);
        }
        return;
    }
    repaint();
    if (const auto move = logic::reorderMove(p, d)) {
        if (onReorder) onReorder(move->first, move->second);
    }
}

void ReorderStrip::paint(juce::Graphics& g) {
    paintState(g, {isMouseOverOrDragging(), isMouseButtonDown(), false, !isEnabled()});
    const int n = segmentCount();
    if (!reorderDragging || pressedSegment <= 0 || pressedSegment >= n) return;

    const Theme& theme = Theme::instance();
    const float pill = static_cast<float>(theme.radiusPill);
    const auto b = segmentBounds(pressedSegment).toFloat();
    const juce::Rectangle<float> lift{b.getX() + 2.0f, b.getY() + 2.0f, std::max(b.getWidth() - 4.0f, 0.0f),
                                      std::max(b.getHeight() - 4.0f, 0.0f)};
    const float corner = std::min(lift.getHeight() / 2.0f, pill);
    g.setColour(colourOf(Tok::accent).withAlpha(kLiftAlpha));
    g.fillRoundedRectangle(lift, corner);

    if (dropIndex >= 0) {
        // Must match the test in reorderMove, or the marker would promise a move that the release
        // does not make.
        const bool noOp = dropIndex == pressedSegment - 1 || dropIndex == pressedSegment;
        const float mx = logic::dropMarkerX(allSegmentBounds(), dropIndex);
        g.setColour(noOp ? colourOf(Tok::accent).withAlpha(kNoOpMarkerAlpha) : colourOf(Tok::accent).withAlpha(1.0f));
        g.fillRoundedRectangle({mx, 0.0f, kMarkerWidth, static_cast<float>(getHeight())}, 1.5f);
    }

    const juce::Font font = widgets::designFont(ui::logic::IconLabel::kLabelType);
    const juce::String label = widgets::displayText(labels[pressedSegment]);
    const float gw = widgets::textWidth(font, label) + kLabelPad;
    const float half = gw / 2.0f;
    const float cx = logic::floatingLabelCentre(dragX, half, static_cast<float>(getWidth()));
    const juce::Rectangle<float> box{cx - half, static_cast<float>(getHeight()) / 2.0f - lift.getHeight() / 2.0f, gw,
                                     lift.getHeight()};
    g.setColour(colourOf(Tok::panel).withAlpha(kLabelFillAlpha));
    g.fillRoundedRectangle(box, corner);
    g.setColour(colourOf(Tok::accent).withAlpha(1.0f));
    g.drawRoundedRectangle(widgets::outlineRect(box), corner, 1.0f);
    g.setColour(colourOf(Tok::textStrong));
    g.setFont(font);
    g.drawText(label, box.toNearestInt(), juce::Justification::centred, false);
}

std::unique_ptr<juce::AccessibilityHandler> ReorderStrip::createAccessibilityHandler() {
    // These actions carry no pointer position, so both report segment 0 and the centre of the
    // strip.
    auto showMenu = [this] {
        if (onSegmentMenu) onSegmentMenu(0, localPointToGlobal(juce::Point<int>(getWidth() / 2, getHeight() / 2)));
    };
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::group,
        juce::AccessibilityActions()
            .addAction(juce::AccessibilityActionType::press, showMenu)
            .addAction(juce::AccessibilityActionType::showMenu, showMenu));
}

}  // namespace tw6::ui::zovedit
