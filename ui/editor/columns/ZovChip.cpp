/*
 * Turns mouse events on one chip into callbacks carrying its uid, and paints the chip from its
 * public fields. A press only records where it began; dragging starts once startsDrag accepts the
 * horizontal travel, and the release then either ends that drag or acts on the zone under the
 * pointer. Callbacks are optional, so each is tested before use. Popup clicks are served entirely
 * on the press.
 */
#include "ui/editor/columns/ZovChip.h"

#include <algorithm>

#include "ui/editor/columns/ColumnLayout.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

juce::Point<int> screenPos(const juce::MouseEvent& e) { return e.getScreenPosition(); }

}  // namespace

void ZovChip::mouseDown(const juce::MouseEvent& e) {
    downX = e.position.x;
    dragging = false;
    if (e.mods.isPopupMenu()) {
        // The menu acts on the selection, so the sample under it joins first.
        if (!selected && onClick) onClick(uid, juce::ModifierKeys());
        if (onMenu) onMenu(uid, screenPos(e));
    }
}

void ZovChip::mouseDrag(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu()) return;
    if (!dragging) {
        // Travel is measured from the press point, so slow movement adds up, and vertical movement
        // alone does not count. Once the flag is set, moving back does not cancel the drag.
        if (!logic::startsDrag(e.position.x - downX)) return;
        dragging = true;
    }
    if (onDrag) onDrag(uid, screenPos(e));
}

void ZovChip::mouseUp(const juce::MouseEvent& e) {
    // Without this, the release after a context menu press would also select, audition or mute.
    if (e.mods.isPopupMenu()) return;
    // A drag ends here, so a drop that happens over a hot zone does not trigger that zone as well.
    if (dragging) {
        if (onDrop) onDrop(uid, true);
        dragging = false;
        return;
    }
    const int x = e.getPosition().x;
    // The zone is taken at the release point, not where the button went down.
    switch (logic::chipZoneAt(x, getWidth())) {
        case logic::ChipZone::Audition:
            if (onAudition) onAudition(uid);
            break;
        case logic::ChipZone::Mute:
            // Flipped before the callback, which therefore receives the new state; the repaint
            // does not wait for a refresh.
            muted = !muted;
            if (onMute) onMute(uid, muted);
            repaint();
            break;
        case logic::ChipZone::Body:
            if (onClick) onClick(uid, e.mods);
            break;
    }
}

void ZovChip::mouseDoubleClick(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu()) return;
    if (onOpen) onOpen(uid);
}

void ZovChip::paint(juce::Graphics& g) {
    const int wi = getWidth();
    const float w = static_cast<float>(wi), h = static_cast<float>(getHeight());
    // The mask wraps positions beyond the table: group 17 takes entry 1.
    const std::uint32_t rgb = logic::kT5GroupColours[groupIndex & 15];
    // Table entries carry no alpha, so full opacity is added: 0xDC9A27 becomes 0xFFDC9A27.
    const juce::Colour c = juce::Colour(0xFF000000u | rgb);
    const juce::Colour ink = logic::darkInkOn(rgb) ? juce::Colour(0xFF141B2Eu) : juce::Colours::white;
    const float corner = std::min(static_cast<float>(Theme::instance().radiusM), h * 0.5f);
    const logic::ChipZones z = logic::chipZones(wi);
    const int soloW = soloed ? logic::soloBadgeWidth(wi) : 0;
    const int nameW = z.inner - z.right - soloW;

    // The layer fades the body, name and marks as one picture, so overlapping fills do not show
    // through each other.
    if (silenced) g.beginTransparencyLayer(0.55f);
    g.setColour(c);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x29)), 0.0f, 0.0f,
                                           juce::Colours::white.withAlpha(0.0f), 0.0f, h, false));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x47)));
    g.fillRect(corner, h - 1.0f, w - 2.0f * corner, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x38)));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), corner, 1.0f);

    if (nameW > 0) {
        g.setColour(ink);
        // The text keeps 8 px of vertical room and stops growing at 14: a height of 22 gives 14, a
        // height of 18 gives 10.
        g.setFont(widgets::designFont(type::body).withHeight(std::min(h - 8.0f, 14.0f)));
        g.drawText(juce::String::fromUTF8(label.c_str()), juce::Rectangle<float>(7.0f, 0.0f, static_cast<float>(nameW), h),
                   juce::Justification::centredLeft, true);
    }
    const juce::Font micro = widgets::designFont(type::micro);
    const float fh = micro.getHeight();
    const juce::Colour mark = ink.withAlpha(static_cast<juce::uint8>(0xB2));
    const int aw = z.auditionEnd - z.auditionBegin;
    if (aw > 0) {
        const float cx = static_cast<float>(z.inner + 7) - static_cast<float>(aw) / 2.0f;
        const float cy = h / 2.0f;
        // The triangle is 0.62 font heights wide with 42% of that left of cx; at a font height of
        // 10 it runs from cx - 2.6 to cx + 3.6.
        const float x1 = cx - 0.42f * 0.62f * fh;
        juce::Path tri;
        tri.addTriangle(x1, cy - 0.35f * fh, x1 + 0.62f * fh, cy, x1, cy + 0.35f * fh);
        g.setColour(mark);
        g.fillPath(tri);
    }
    if (z.muteEnd > z.muteBegin) {
        g.setColour(mark);
        g.setFont(micro);
        g.drawText("M", juce::Rectangle<int>(z.muteBegin, 0, z.muteEnd - z.muteBegin, getHeight()), juce::Justification::centred,
                   false);
    }
    if (soloed && soloW > 0) {
        g.setColour(ink.withAlpha(static_cast<juce::uint8>(0xE6)));
        g.setFont(micro);
        // The name starts at x = 7, so the badge follows it directly: with nameW 100 and soloW 14
        // it covers 107 to 121.
        g.drawText("S", juce::Rectangle<int>(nameW + 7, 0, soloW, getHeight()), juce::Justification::centred, false);
    }
    if (silenced) {
        // Closed before the cross is drawn, which keeps the cross at its own strength instead of
        // fading with the chip.
        g.endTransparencyLayer();
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)));
        g.drawLine(1.0f, 2.0f, w - 1.0f, h - 2.0f, 1.0f);
        g.drawLine(1.0f, h - 2.0f, w - 1.0f, 2.0f, 1.0f);
    }
    // Selection outranks the misplaced mark, so a chip that is both shows only the white outline.
    if (selected) {
        g.setColour(juce::Colours::white);
        g.drawRoundedRectangle(0.75f, 0.75f, std::max(w - 1.5f, 0.0f), std::max(h - 1.5f, 0.0f), corner, 1.5f);
    } else if (misplaced) {
        // A dark line from 2 to 3 px inside the edge backs the red stroke, which covers the outer
        // 2 px.
        g.setColour(juce::Colour(0x992A0A0Au));
        g.drawRoundedRectangle(2.5f, 2.5f, std::max(w - 5.0f, 0.0f), std::max(h - 5.0f, 0.0f), corner - 1.0f, 1.0f);
        g.setColour(juce::Colour(0xFFFF7070u));
        g.drawRoundedRectangle(1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), corner, 2.0f);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ZovChip::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::button);
}

}  // namespace tw6::ui::zovedit
