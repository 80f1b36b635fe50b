/*
 * Lays out, paints and handles a row of labelled or icon segments of which one can be selected.
 * Each segment is first measured, then the functions in the logic namespace turn the measures into
 * boxes, and painting, hit testing and tooltips all use those same boxes. Nothing of the layout is
 * stored, so a change to labels, icons or size takes effect at the next query. A click updates the
 * selection and reports it through onChange, while the setters change state without a callback.
 * Labels, icons, disabled flags and tips are parallel lists matched by index, and all but the
 * labels may be shorter.
 */
#include "ui/kit/T6SegmentGroup.h"

#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

#include <cmath>

namespace tw6::ui::widgets {

const juce::Identifier& kNameTipProperty() {
    // Built on the first call, so its use does not depend on the order in which static objects are
    // initialised.
    static const juce::Identifier id("tw6NameTip");
    return id;
}

}  // namespace tw6::ui::widgets

namespace tw6::ui::logic {

namespace {
constexpr int kIconW = 28;
constexpr int kCompactIconW = 22;
constexpr int kLongPad = 22;  // 11 px each side of a label of two or more characters
constexpr int kShortPad = 8;
constexpr int kMaxGive = 7;   // a long label keeps at least 4 px each side
constexpr int kCompactGap = 3;
}  // namespace

bool isLongLabel(const juce::String& label) { return label.length() >= 2; }

// A long label measuring 30.2 px gives 31 + 22 = 53, a single character of 6.5 px gives 7 + 8 =
// 15. An icon has a fixed width and its label is ignored.
int naturalSegmentWidth(bool icon, bool compact, float labelWidth, bool longLabel) {
    if (icon) return compact ? kCompactIconW : kIconW;
    const int w = static_cast<int>(std::ceil(labelWidth));
    return w + (longLabel ? kLongPad : kShortPad);
}

// Computes how many pixels each long label gives up on each of its two sides when natural widths
// exceed the component. Icons and one-character labels give nothing.
int paddingGive(const std::vector<SegmentMeasure>& segments, int componentWidth, bool naturalWidths) {
    if (!naturalWidths || componentWidth <= 0 || segments.empty()) return 0;
    int total = 0;
    int longCount = 0;
    for (const auto& s : segments) {
        total += s.naturalWidth;
        if (s.longText) ++longCount;
    }
    const int excess = total - componentWidth;
    if (excess <= 0 || longCount == 0) return 0;
    // Division rounded up, so that the shrunken row fits. With 3 long labels and an excess of 30,
    // (30 + 5) / 6 = 5, which saves exactly 30; an excess of 31 gives 6 and saves 36. The cap of 7
    // limits the saving to 14 px per label, so a larger excess leaves the row wider than the
    // component.
    const int give = (excess + 2 * longCount - 1) / (2 * longCount);
    return std::min(give, kMaxGive);
}

std::vector<juce::Rectangle<int>> segmentBoxes(const std::vector<SegmentMeasure>& segments, int width, int height,
                                               bool naturalWidths, bool compact) {
    std::vector<juce::Rectangle<int>> boxes;
    const int n = static_cast<int>(segments.size());
    if (!naturalWidths) {
        const int gap = compact ? kCompactGap : 0;
        // At least 1, so that an empty group does not divide by zero.
        const int k = std::max(1, n);
        // Equal widths are rounded down and the remainder stays free at the right: 3 compact
        // segments in 200 px are (200 - 6) / 3 = 64 wide, start at 0, 67 and 134, and end at 198.
        const int w = (width - (k - 1) * gap) / k;
        for (int i = 0; i < n; ++i) boxes.emplace_back(i * (w + gap), 0, w, height);
        return boxes;
    }
    const int give = paddingGive(segments, width, true);
    int x = 0;
    for (const auto& s : segments) {
        const int w = s.naturalWidth - (s.longText ? 2 * give : 0);
        boxes.emplace_back(x, 0, w, height);
        x += w;
    }
    return boxes;
}

}  // namespace tw6::ui::logic

namespace tw6::ui::widgets {

namespace {

constexpr float kCompactFontHeight = 7.0f;
constexpr float kPillInset = 2.0f;
constexpr float kDisabledContentAlpha = 0.35f;
constexpr float kIconShare = 4.0f / 7.0f;  // an icon fills 4/7 of its segment's smaller side

// A path made only of sub-path starts and closes has nothing to fill, so such a segment is treated
// as having no icon and shows its label.
bool pathHasDrawing(const juce::Path& p) {
    for (juce::Path::Iterator it(p); it.next();)
        if (it.elementType != juce::Path::Iterator::startNewSubPath && it.elementType != juce::Path::Iterator::closePath)
            return true;
    return false;
}

}  // namespace

T6SegmentGroup::T6SegmentGroup(const juce::StringArray& initialLabels, const juce::String& name)
    : juce::Component(name), labels(initialLabels) {
    setTitle(name);
    selected = labels.isEmpty() ? -1 : 0;
}

void T6SegmentGroup::setLabels(const juce::StringArray& newLabels, int index) {
    labels = newLabels;
    // Icons are matched to labels by index, so the old ones would land on the wrong labels. The
    // disabled flags and tips are kept as they are.
    icons.clear();
    // The empty case is handled first because std::clamp needs an upper bound no lower than 0.
    selected = labels.isEmpty() ? -1 : std::clamp(index, 0, labels.size() - 1);
    repaint();
}

// The index is stored unchecked: one that matches no segment, such as -1, leaves none highlighted.
void T6SegmentGroup::setSelected(int index) {
    selected = index;
    repaint();
}

// The flags are filled up only when first needed, with false meaning enabled; isSegmentEnabled()
// reads a missing flag as enabled too. An index out of range is ignored.
void T6SegmentGroup::setSegmentEnabled(int index, bool enabled) {
    while (disabled.size() < labels.size()) disabled.add(false);
    if (index >= 0 && index < disabled.size()) {
        disabled.set(index, !enabled);
        repaint();
    }
}

bool T6SegmentGroup::isIconSegment(int index) const {
    return index >= 0 && index < static_cast<int>(icons.size()) && pathHasDrawing(icons[static_cast<std::size_t>(index)]);
}

bool T6SegmentGroup::isSegmentEnabled(int index) const {
    return !(index >= 0 && index < disabled.size() && disabled[index]);
}

// Used for both measuring and painting, so that the boxes suit the text drawn in them.
juce::Font T6SegmentGroup::segmentFont() const {
    if (variant == compact) return designFont(type::microSm).withHeight(kCompactFontHeight);
    return designFont(logic::IconLabel::kLabelType);
}

int T6SegmentGroup::naturalSegW(int index) const {
    const juce::String label = labels[index];  // out of range reads as empty
    const bool icon = isIconSegment(index);
    return logic::naturalSegmentWidth(icon, variant == compact, icon ? 0.0f : textWidth(segmentFont(), label),
                                      logic::isLongLabel(label));
}

namespace {
std::vector<logic::SegmentMeasure> measureAll(const T6SegmentGroup& group) {
    std::vector<logic::SegmentMeasure> m;
    for (int i = 0; i < group.segmentCount(); ++i)
        m.push_back({group.naturalSegW(i), !group.isIconSegment(i) && logic::isLongLabel(group.labels[i])});
    return m;
}
}  // namespace

int T6SegmentGroup::naturalPadGive() const { return logic::paddingGive(measureAll(*this), getWidth(), naturalWidths); }

// All boxes are computed to get one, because with natural widths a segment's position depends on
// those before it and the padding given up depends on the whole row.
juce::Rectangle<int> T6SegmentGroup::segmentBounds(int index) const {
    if (index < 0 || index >= segmentCount()) return {};
    const auto boxes = logic::segmentBoxes(measureAll(*this), getWidth(), getHeight(), naturalWidths, variant == compact);
    return boxes[static_cast<std::size_t>(index)];
}

int T6SegmentGroup::segmentAt(juce::Point<int> p) const {
    for (int i = 0; i < segmentCount(); ++i)
        if (segmentBounds(i).contains(p)) return i;
    return -1;
}

// With natural widths the track ends where the segments do: widths 53, 53 and 28 in a 300 px
// component give 134. Segments that overflow are capped at the component's width.
int T6SegmentGroup::trackWidth() const {
    if (!naturalWidths) return getWidth();
    int sum = 0;
    for (int i = 0; i < segmentCount(); ++i) sum += segmentBounds(i).getWidth();
    return std::max(0, std::min(getWidth(), sum));
}

void T6SegmentGroup::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    const int i = segmentAt(e.getPosition());
    if (i < 0 || !isSegmentEnabled(i) || i == selected) return;
    // Set before the callback runs, so code in onChange already sees the new selection.
    selected = i;
    repaint();
    if (onChange) onChange(i);
}

void T6SegmentGroup::paint(juce::Graphics& g) { paintState(g, componentState(*this)); }

void T6SegmentGroup::paintState(juce::Graphics& g, const VisualState& state) {
    const PaintFrame frame(g, state);
    const Theme& theme = Theme::instance();
    const float pill = static_cast<float>(theme.radiusPill);
    const bool isCompact = variant == compact;
    // Only whether to show hover comes from the given state; which segment it is comes from the
    // real pointer position.
    const int hoverSeg = state.hover && !state.disabled ? segmentAt(getMouseXYRelative()) : -1;
    const float h = static_cast<float>(getHeight());
    const float tw = static_cast<float>(trackWidth());
    if (!isCompact) paintCard(g, {0, 0, tw, h}, std::min(h / 2, pill), Tok::well);
    const juce::Font font = segmentFont();
    for (int i = 0; i < segmentCount(); ++i) {
        const auto b = segmentBounds(i).toFloat();
        const auto p = isCompact ? b : juce::Rectangle<float>(b.getX() + kPillInset, b.getY() + kPillInset,
                                                              std::max(b.getWidth() - 2 * kPillInset, 0.0f),
                                                              std::max(b.getHeight() - 2 * kPillInset, 0.0f));
        const float c = std::min(p.getHeight() / 2, pill);
        if (i == selected) {
            const juce::Colour a = colourOf(Tok::accent);
            if (!theme.isPaper()) {
                // The clip keeps the glow 1 px inside the track's edge. It is lifted at the end of
                // this block, before the pill is filled.
                juce::Graphics::ScopedSaveState saved(g);
                if (!isCompact) {
                    juce::Path clip;
                    const float ih = std::max(h - 2, 0.0f);
                    clip.addRoundedRectangle(1, 1, std::max(tw - 2, 0.0f), ih, std::min(ih / 2, pill));
                    g.reduceClipRegion(clip);
                }
                g.setColour(withAlphaScaled(a, 0.25f));
                // The two 2 px strokes adjoin: this one covers 0 to 2 px outside the pill, the
                // next 2 to 4. As the pill is inset by 2, the outer one reaches 2 px past the
                // segment.
                g.drawRoundedRectangle(p.expanded(1), c + 1, 2.0f);
                g.setColour(withAlphaScaled(a, 0.125f));
                g.drawRoundedRectangle(p.expanded(3), c + 3, 2.0f);
            }
            g.setColour(a);
            g.fillRoundedRectangle(p, c);
        } else if (isCompact) {
            g.setColour(colourOf(Tok::edgeSoft));
            g.drawRoundedRectangle(outlineRect(p), c, 1.0f);
        }
        juce::Colour content = colourOf(i == selected ? Tok::onAccent : (i == hoverSeg ? Tok::textStrong : Tok::textDim));
        if (!isSegmentEnabled(i)) content = content.withMultipliedAlpha(kDisabledContentAlpha);
        g.setColour(content);
        if (isIconSegment(i)) {
            const juce::Path& icon = icons[static_cast<std::size_t>(i)];
            const float side = kIconShare * std::min(b.getWidth(), b.getHeight());
            const auto pb = icon.getBounds();
            // An icon such as a straight horizontal line has bounds without height, which cannot
            // be scaled to a square, so it is drawn untransformed.
            if (pb.isEmpty() || side <= 0.0f) {
                g.fillPath(icon);
            } else {
                const auto square = juce::Rectangle<float>(side, side).withCentre(b.getCentre());
                g.fillPath(icon, icon.getTransformToScaleToFit(square, true));
            }
        } else {
            g.setFont(font);
            g.drawText(displayText(labels[i]), b, juce::Justification::centred, false);
        }
        // A divider stands at the left edge of its segment and is left out on both sides of the
        // selected one. With three segments and the first selected, only the one before the third
        // is drawn.
        if (!isCompact && i > 0 && i != selected && i - 1 != selected) {
            g.setColour(colourOf(Tok::edgeSoft));
            g.fillRect(b.getX(), b.getY() + 4, 1.0f, b.getHeight() - 8);
        }
    }
}

std::unique_ptr<juce::AccessibilityHandler> T6SegmentGroup::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

juce::String T6SegmentGroup::nameTipAt(juce::Point<int> p) const {
    const int i = segmentAt(p);
    return i >= 0 && i < nameTips.size() ? nameTips[i] : juce::String();
}

juce::String T6SegmentGroup::getTooltip() {
    // Falls back to the tooltip of the whole group when the pointer is on no segment or the
    // segment's own text is absent or empty.
    const int i = segmentAt(getMouseXYRelative());
    if (i >= 0 && i < tooltips.size() && tooltips[i].isNotEmpty()) return tooltips[i];
    return SettableTooltipClient::getTooltip();
}

}  // namespace tw6::ui::widgets
