/*
 * Restyles the toolkit's stock controls with the theme's colours, fonts and corner radii. Sizes
 * and positions come from free functions that take plain numbers, and the draw methods only paint
 * the result. Colours arrive in two ways: some are read from the theme at paint time, while those
 * the toolkit looks up by id are copied in by themeChanged(), at construction and again on each
 * theme change. Controls that need no restyling go to the LookAndFeel_V4 version, named outright,
 * so an override in WindowCanvasLookAndFeel would be bypassed there.
 */
#include "ui/kit/T6LookAndFeel.h"

#include "ui/kit/Painters.h"
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6HSlider.h"
#include "ui/kit/TextStyles.h"

#include <algorithm>
#include <cmath>

namespace tw6::ui::widgets {

namespace {

constexpr juce::uint8 kScrollThumbAlpha = 0x99;
constexpr int kMaxScrollThumb = 6;
constexpr int kItemsPerColumn = 18;  // a combo menu grows a column per 18 items
constexpr int kTooltipPadX = 14;     // 7 px each side
constexpr int kTooltipPadY = 8;      // 4 px above and below
// Must equal the radius T6HSlider paints with. The toolkit insets the thumb's travel by this
// amount, so a different number would let the drawn thumb drift away from the pointer.
constexpr int kKitThumbRadius = 7;   // the kit slider's thumb disc is 14 px

float radiusM() { return static_cast<float>(Theme::instance().radiusM); }

}  // namespace

// The thumb's start is used as given, without adding x or y, so it must already be in the bar's
// drawing coordinates. A vertical bar 10 px wide at x 0 with start 40 and size 30 gives a thumb at
// (2, 40) sized 6 x 30 with corner 3. A bar thinner than 6 px is filled across its whole
// thickness.
ScrollThumb scrollbarThumb(int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize) {
    const int cross = vertical ? width : height;
    const float t = static_cast<float>(std::min(kMaxScrollThumb, cross));
    ScrollThumb thumb;
    if (vertical)
        thumb.rect = {static_cast<float>(x) + (static_cast<float>(width) - t) / 2, static_cast<float>(thumbStart), t,
                      static_cast<float>(thumbSize)};
    else
        thumb.rect = {static_cast<float>(thumbStart), static_cast<float>(y) + (static_cast<float>(height) - t) / 2,
                      static_cast<float>(thumbSize), t};
    thumb.corner = t / 2;
    return thumb;
}

// At height 24, s is min(18, 15) = 15 and the ring's diameter 16.5, placed at y 3.75. The dot is
// inset by a quarter of the diameter on each side, which leaves half of it, 8.25. The diameter
// 16.5 rounds to 16, so the text starts at x 26.
RadioGeometry radioGeometry(int width, int height) {
    RadioGeometry r;
    r.s = std::min(0.75f * static_cast<float>(height), 15.0f);
    const float d = 1.1f * r.s;
    r.ring = {4.0f, (static_cast<float>(height) - d) / 2, d, d};
    r.dot = r.ring.reduced(d / 4);
    const int rounded = static_cast<int>(std::nearbyint(d));  // ties to even
    const int x = rounded + 10;
    // Taking the maximum before subtracting 2 keeps the width at zero or more on a very narrow
    // button.
    r.textBox = {x, 0, std::max(2, width - x) - 2, height};
    return r;
}

// Integer division plus one: 0 to 17 items give one column, 18 give two and 36 give three. The
// result is at least 1 even for an empty menu.
int comboMinColumnsForItems(int selectableItems) { return selectableItems / kItemsPerColumn + 1; }

int comboMinColumns(const juce::PopupMenu& menu) {
    int count = 0;
    // The iterator does not descend into submenus by default, so only items of the top level are
    // counted.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID != 0) ++count;  // headers and separators carry id 0
    return comboMinColumnsForItems(count);
}

// In an area of 1000 x 600, a 100 x 20 tooltip for a pointer at (900, 100) goes to its left and
// below it: x = 900 - 100 - 12 = 788, y = 106.
juce::Rectangle<int> placeTooltip(int w, int h, juce::Point<int> p, juce::Rectangle<int> area) {
    int x = p.x > area.getCentreX() ? p.x - w - 12 : p.x + 24;
    int y = p.y > area.getCentreY() ? p.y - h - 6 : p.y + 6;
    // The size must be cut before the clamps below: a tooltip larger than the area would make
    // their upper bound smaller than the lower one, which std::clamp does not allow.
    w = std::min(w, area.getWidth());
    h = std::min(h, area.getHeight());
    x = std::clamp(x, area.getX(), area.getRight() - w);
    y = std::clamp(y, area.getY(), area.getBottom() - h);
    return {x, y, w, h};
}

FieldOutline textEditorOutline(int width, int height, bool focusedAndEditable) {
    FieldOutline o;
    o.focused = focusedAndEditable;
    o.thickness = focusedAndEditable ? 2.0f : 1.0f;
    // A stroke is centred on its path, so the rectangle is inset by half the thickness to keep the
    // line inside the field. A focused 100 x 24 field gets (1, 1) sized 98 x 22.
    const float half = o.thickness / 2;
    o.rect = {half, half, std::max(static_cast<float>(width) - o.thickness, 0.0f),
              std::max(static_cast<float>(height) - o.thickness, 0.0f)};
    o.corner = controlCornerFor(static_cast<float>(height));
    return o;
}

// The radius is half the slider's thickness, at most 12: a horizontal slider 20 px high gives 10,
// one 40 px high gives 12. Styles not listed as horizontal, rotary ones included, are measured by
// width.
int stockSliderThumbRadius(const juce::Slider& slider) {
    const auto style = slider.getSliderStyle();
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar ||
                            style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    const int thickness = horizontal ? slider.getHeight() : slider.getWidth();
    return std::min(12, thickness / 2);
}

T6LookAndFeel::T6LookAndFeel() {
    // Called directly because the listener reports only later changes; without this the colours
    // would stay at the toolkit's defaults until the first one.
    themeChanged();
    Theme::instance().addListener(this);
}

T6LookAndFeel::~T6LookAndFeel() { Theme::instance().removeListener(this); }

void T6LookAndFeel::themeChanged() {
    setColour(juce::TooltipWindow::backgroundColourId, colourOf(Tok::popup));
    setColour(juce::TooltipWindow::textColourId, colourOf(Tok::text));
    setColour(juce::TooltipWindow::outlineColourId, colourOf(Tok::edge));
    setColour(juce::PopupMenu::backgroundColourId, colourOf(Tok::popup));
    setColour(juce::PopupMenu::textColourId, colourOf(Tok::text));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, colourOf(Tok::card));
    setColour(juce::PopupMenu::highlightedTextColourId, colourOf(Tok::textStrong));
}

void T6LookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                  bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool) {
    const ScrollThumb thumb = scrollbarThumb(x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize);
    g.setColour(colourOf(Tok::edgeStrong).withAlpha(kScrollThumbAlpha));
    g.fillRoundedRectangle(thumb.rect, thumb.corner);
}

void T6LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) {
    // Group id 0 means the button belongs to no radio group, so it is an ordinary check box and
    // keeps the toolkit's look.
    if (button.getRadioGroupId() == 0) {
        LookAndFeel_V4::drawToggleButton(g, button, highlighted, down);
        return;
    }
    const RadioGeometry r = radioGeometry(button.getWidth(), button.getHeight());
    g.setColour(colourOf(Tok::accent));
    g.drawEllipse(r.ring, 1.5f);
    if (button.getToggleState()) g.fillEllipse(r.dot);
    g.setColour(colourOf(Tok::text).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.setFont(designFont(type::body).withHeight(r.s));
    g.drawFittedText(button.getButtonText(), r.textBox, juce::Justification::centredLeft, 10);
}

void T6LookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    // Uses the same corner rule as textEditorOutline(), so that fill and outline follow the same
    // curve.
    g.fillRoundedRectangle(0, 0, static_cast<float>(width), static_cast<float>(height),
                           controlCornerFor(static_cast<float>(height)));
}

void T6LookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    if (!editor.isEnabled()) return;
    // A read-only field keeps the thin line even while it has focus.
    const FieldOutline o = textEditorOutline(width, height, editor.hasKeyboardFocus(true) && !editor.isReadOnly());
    g.setColour(editor.findColour(o.focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle(o.rect, o.corner, o.thickness);
}

void T6LookAndFeel::drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                       const juce::PopupMenu::Options&) {
    paintCard(g, {0, 0, static_cast<float>(width), static_cast<float>(height)}, radiusM(), Tok::popup);
}

void T6LookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                      const juce::String& text, const juce::String& shortcutKeyText,
                                      const juce::Drawable* icon, const juce::Colour* textColour) {
    g.setFont(designFont(type::popupItem));
    LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                      shortcutKeyText, icon, textColour);
}

juce::Font T6LookAndFeel::getPopupMenuFont() { return designFont(type::popupItem); }

void T6LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float c = controlCornerFor(h);
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0, 0, w, h, c);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(outlineRect({0, 0, w, h}), c, 1.0f);
    // The arrow is centred half a height from the right edge, whatever button area the toolkit
    // passes in. For a 120 x 24 box the centre is (108, 12), and the triangle runs from x 105 to
    // 111 and points down.
    const float cx = w - h / 2;
    const float cy = h / 2;
    juce::Path arrow;
    arrow.addTriangle(cx - 3, cy - 1.5f, cx + 3, cy - 1.5f, cx, cy + 2);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrow);
}

juce::Font T6LookAndFeel::getComboBoxFont(juce::ComboBox& box) {
    if (dynamic_cast<T6DropChip*>(&box) != nullptr) return designFont(type::dropChip);
    return LookAndFeel_V4::getComboBoxFont(box);
}

juce::PopupMenu::Options T6LookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) {
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label);
    const int columns = comboMinColumns(*box.getRootMenu());
    // 40 items ask for 40 / 18 + 1 = 3 columns. The maximum is raised along with the minimum,
    // since a lower limit from the base options would otherwise contradict it.
    options = options.withMinimumNumColumns(columns)
                  .withMaximumNumColumns(std::max(columns, options.getMaximumNumColumns()));
    // A menu inside the window stays inside it, rather than floating as a
    // window of its own.
    if (box.getParentComponent() != nullptr) options = options.withParentComponent(box.getTopLevelComponent());
    return options;
}

void T6LookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label) {
    const juce::Colour outline = label.findColour(juce::Label::outlineColourId);
    // A visible outline colour is what opts a label into the themed frame; labels without one are
    // drawn by the toolkit.
    if (outline.isTransparent()) {
        LookAndFeel_V4::drawLabel(g, label);
        return;
    }
    const VisualState state{false, false, false, !label.isEnabled()};
    const PaintFrame frame(g, state);
    const auto b = label.getLocalBounds().toFloat();
    const float c = controlCornerFor(b.getHeight());
    g.setColour(label.findColour(juce::Label::backgroundColourId));
    g.fillRoundedRectangle(b, c);
    g.setColour(outline);
    g.drawRoundedRectangle(outlineRect(b), c, 1.0f);
    // While a label is edited its editor shows the text, so drawing it here as well would double
    // it. Background and outline are still drawn.
    if (label.isBeingEdited()) return;
    const juce::Font font = getLabelFont(label);
    g.setColour(label.findColour(juce::Label::textColourId));
    g.setFont(font);
    const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    // Allows as many whole lines as fit: an area 40 px high with a 15 px font gives 2. An area
    // lower than one line still gets 1.
    g.drawFittedText(label.getText(), area, label.getJustificationType(),
                     std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                     label.getMinimumHorizontalScale());
}

int T6LookAndFeel::getSliderThumbRadius(juce::Slider& slider) {
    if (dynamic_cast<T6HSlider*>(&slider) != nullptr) return kKitThumbRadius;
    return stockSliderThumbRadius(slider);
}

juce::Rectangle<int> T6LookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                     juce::Rectangle<int> parentArea) {
    const juce::Font font = designFont(type::tooltip);
    // Rounded up so that a fractional text size is not cut: text of 80.3 x 13.2 px gives 81 + 14 =
    // 95 by 14 + 8 = 22.
    const int w = static_cast<int>(std::ceil(textWidth(font, tipText))) + kTooltipPadX;
    const int h = static_cast<int>(std::ceil(font.getHeight())) + kTooltipPadY;
    return placeTooltip(w, h, screenPos, parentArea);
}

void T6LookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) {
    paintCard(g, {0, 0, static_cast<float>(width), static_cast<float>(height)}, radiusM(), Tok::popup);
    g.setColour(colourOf(Tok::text));
    g.setFont(designFont(type::tooltip));
    // The offsets 7 and 4 are half of the padding added in getTooltipBounds(), so they must change
    // together. The maxima cover a tooltip that placeTooltip() has cut to less than its padding.
    g.drawFittedText(text, {7, 4, std::max(0, width - kTooltipPadX), std::max(0, height - kTooltipPadY)},
                     juce::Justification::centredLeft, 8);
}

}  // namespace tw6::ui::widgets
