/*
 * Checks the look and feel that draws the toolkit's controls in the kit's style. Placement rules
 * for scrollbars, radio buttons, tooltips, menus and text fields are plain functions tested with
 * tables of numbers. Other tests paint real components to an image and probe single pixels against
 * theme colours. Where the kit leaves drawing to the toolkit, the same component is painted under
 * both looks and the images must match exactly. Components that borrow a local look and feel have
 * it taken away again before the test ends.
 */
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6HSlider.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/TextStyles.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Tok;

// The sizes are compared first because the loops cover just the first image; a larger second image
// could otherwise pass with unread pixels. The pixel comparison is exact and includes alpha.
bool sameImage(const juce::Image& a, const juce::Image& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

// The thumb is 6 px thick, or as thick as the bar if that is less, and centred across it: in a bar
// 20 wide it starts at (20 - 6) / 2 = 7. The corner is half the thickness. The start is used as
// given and not added to the bar's own offset, so in the third row 12 stays 12 although y is 2.
TEST(LookAndFeel, ScrollbarThumbGeometry) {
    struct Case {
        const char* name;
        int x, y, w, h;
        bool vertical;
        int start, size;
        juce::Rectangle<float> rect;
        float corner;
    };
    const Case cases[] = {
        {"vertical 20 wide", 0, 0, 20, 200, true, 30, 50, {7, 30, 6, 50}, 3},
        {"vertical 4 wide", 0, 0, 4, 200, true, 10, 40, {0, 10, 4, 40}, 2},
        {"vertical offset", 5, 2, 10, 100, true, 12, 20, {7, 12, 6, 20}, 3},
        {"horizontal 12 high", 0, 0, 300, 12, false, 40, 60, {40, 3, 60, 6}, 3},
        {"horizontal 3 high", 0, 8, 300, 3, false, 0, 100, {0, 8, 100, 3}, 1.5f},
    };
    for (const Case& c : cases) {
        const ScrollThumb t = scrollbarThumb(c.x, c.y, c.w, c.h, c.vertical, c.start, c.size);
        EXPECT_EQ(t.rect, c.rect) << c.name;
        EXPECT_FLOAT_EQ(t.corner, c.corner) << c.name;
    }
}

TEST(LookAndFeel, ScrollbarDrawsOnlyATranslucentThumb) {
    T6LookAndFeel lf;
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(&lf);
    bar.setBounds(0, 0, 20, 200);
    bar.setRangeLimits(0, 100);
    // The visible range is the first half of the limits, so the thumb takes the upper part of the
    // bar: y 50 falls on it and y 190 does not.
    bar.setCurrentRange(0, 50);
    const juce::Image img = tw6::test::paintToImage(bar);
    const juce::Colour thumb = img.getPixelAt(10, 50);
    EXPECT_EQ(thumb.getAlpha(), 0x99);
    // The alpha was checked on its own above, so it is removed here to compare the colour alone.
    EXPECT_TRUE(tw6::test::near(thumb.withAlpha(1.0f), tw6::ui::colourOf(Tok::edgeStrong), 2));
    EXPECT_EQ(img.getPixelAt(3, 50).getAlpha(), 0);   // beside the 6-px thumb
    EXPECT_EQ(img.getPixelAt(10, 190).getAlpha(), 0);  // no track
    bar.setLookAndFeel(nullptr);
}

// s is 0.75 of the height, at most 15, and the ring is 1.1 times s wide and centred vertically.
// For height 12 that gives s 9, a ring of 9.9 and a top of (12 - 9.9) / 2 = 1.05. The text starts
// at the rounded ring width plus 10 and ends 2 px before the right edge.
TEST(LookAndFeel, RadioGeometry) {
    struct Case {
        int width, height;
        float s, ringD, ringY;
        int textX, textW;
    };
    const Case cases[] = {
        {200, 30, 15.0f, 16.5f, 6.75f, 26, 172},   // 16.5 rounds to 16 (ties to even)
        {200, 12, 9.0f, 9.9f, 1.05f, 20, 178},
        {200, 20, 15.0f, 16.5f, 1.75f, 26, 172},   // 0.75 h = 15 exactly
        {20, 30, 15.0f, 16.5f, 6.75f, 26, 0},      // narrower than the text start: max(2, ...) - 2
    };
    for (const Case& c : cases) {
        const RadioGeometry g = radioGeometry(c.width, c.height);
        EXPECT_FLOAT_EQ(g.s, c.s) << c.height;
        EXPECT_NEAR(g.ring.getWidth(), c.ringD, 1e-4) << c.height;
        EXPECT_FLOAT_EQ(g.ring.getX(), 4.0f) << c.height;
        EXPECT_NEAR(g.ring.getY(), c.ringY, 1e-4) << c.height;
        EXPECT_NEAR(g.dot.getWidth(), c.ringD / 2, 1e-4) << c.height;
        EXPECT_NEAR(g.dot.getCentreX(), g.ring.getCentreX(), 1e-4) << c.height;
        EXPECT_EQ(g.textBox.getX(), c.textX) << c.height;
        EXPECT_EQ(g.textBox.getWidth(), c.textW) << c.height;
        EXPECT_EQ(g.textBox.getHeight(), c.height) << c.height;
    }
}

TEST(LookAndFeel, ComboMenuColumns) {
    struct Case {
        int items;
        int separators;
        int columns;
    };
    // The column count is items / 18 + 1 in whole numbers, so 17 gives 1, 18 gives 2 and 36 gives
    // 3. The row with 35 items and 3 separators would reach 3 columns if separators were counted.
    const Case cases[] = {{0, 0, 1}, {17, 0, 1}, {18, 0, 2}, {35, 3, 2}, {36, 0, 3}, {40, 2, 3}};
    for (const Case& c : cases) {
        juce::PopupMenu menu;
        for (int i = 1; i <= c.items; ++i) {
            menu.addItem(i, "Item " + juce::String(i));
            if (i <= c.separators) menu.addSeparator();
        }
        // Added to each menu so that the boundary rows notice it: 17 items plus a counted header
        // would make 18 and wrongly ask for a second column.
        menu.addSectionHeader("header");  // id 0: not counted
        EXPECT_EQ(comboMinColumns(menu), c.columns) << c.items << " items";
    }
}

TEST(LookAndFeel, ComboOptionsAskForColumnsAndOpenInsideTheWindow) {
    T6LookAndFeel lf;
    juce::Component window;
    window.setSize(400, 300);
    juce::Component panel;
    window.addAndMakeVisible(panel);
    juce::ComboBox box("box");
    panel.addAndMakeVisible(box);
    // Item ids start at 1 because the toolkit reserves 0 for no selection. With 40 items the rule
    // above gives 3 columns.
    for (int i = 1; i <= 40; ++i) box.addItem("Item " + juce::String(i), i);
    juce::Label label;
    auto options = lf.getOptionsForComboBoxPopupMenu(box, label);
    EXPECT_GE(options.getMinimumNumColumns(), 3);
    EXPECT_GE(options.getMaximumNumColumns(), options.getMinimumNumColumns());
    // The menu's parent is the outermost component, not the panel that directly holds the box, so
    // the menu can use the whole window and not just the panel's area.
    EXPECT_EQ(options.getParentComponent(), &window);
    EXPECT_EQ(options.getTargetComponent(), &box);

    // A box without any parent has no window to open in, so the options must name none.
    juce::ComboBox loose("loose");
    loose.addItem("One", 1);
    auto looseOptions = lf.getOptionsForComboBoxPopupMenu(loose, label);
    EXPECT_EQ(looseOptions.getParentComponent(), nullptr);
    EXPECT_EQ(looseOptions.getMinimumNumColumns(), 1);
}

// The pointer's half of the screen picks the side. Up to the centre the tooltip goes 24 px right
// and 6 px down; past it, it ends 12 px left or 6 px above, so (900, 700) gives 900 - 100 - 12 =
// 788 and 700 - 20 - 6 = 674. The result is then moved inside the screen, and a tooltip larger
// than the screen is cut to its size.
TEST(LookAndFeel, TooltipPlacement) {
    const juce::Rectangle<int> screen(0, 0, 1000, 800);
    struct Case {
        const char* name;
        int w, h;
        juce::Point<int> pointer;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        {"top left: below right", 100, 20, {100, 100}, {124, 106, 100, 20}},
        {"bottom right: above left", 100, 20, {900, 700}, {788, 674, 100, 20}},
        {"at the centre: below right", 100, 20, {500, 400}, {524, 406, 100, 20}},
        {"pushed inside at the right", 600, 20, {450, 100}, {400, 106, 600, 20}},
        {"near the right edge, left half", 100, 20, {499, 790}, {523, 764, 100, 20}},
        {"pushed inside at the bottom", 100, 420, {100, 399}, {124, 380, 100, 420}},
        {"wider than the screen", 1500, 20, {900, 100}, {0, 106, 1000, 20}},
        {"taller than the screen", 100, 900, {100, 100}, {124, 0, 100, 800}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeTooltip(c.w, c.h, c.pointer, screen), c.expected) << c.name;
    // An area that does not start at the origin keeps the tooltip inside it.
    EXPECT_EQ(placeTooltip(50, 20, {1990, 10}, {1000, 0, 1000, 800}), juce::Rectangle<int>(1928, 16, 50, 20));
}

TEST(LookAndFeel, TooltipBoundsMeasureTheTextInTheTooltipStyle) {
    T6LookAndFeel lf;
    const juce::String text = "Save the library";
    const juce::Font font = designFont(tw6::ui::type::tooltip);
    // The text width is rounded up before the 14 px of padding are added, since rounding down
    // could leave the text less room than it measures.
    const int w = static_cast<int>(std::ceil(textWidth(font, text))) + 14;
    const int h = static_cast<int>(std::ceil(font.getHeight())) + 8;
    const auto b = lf.getTooltipBounds(text, {100, 100}, {0, 0, 1000, 800});
    EXPECT_EQ(b, juce::Rectangle<int>(124, 106, w, h));
    // The expected height above comes from the same font as the code under test, so this fixed
    // number is what would notice a change to the tooltip style's height.
    EXPECT_EQ(h, 21);
}

// The rectangle is inset by half the line thickness, because a stroke straddles its path and would
// otherwise be cut off at the component's edge. The corner is half the full height, at most 10:
// height 14 gives 7. In the 1 by 1 field the inset would leave a negative size, so width and
// height stop at 0.
TEST(LookAndFeel, TextFieldOutline) {
    struct Case {
        int w, h;
        bool focused;
        float thickness, corner;
        juce::Rectangle<float> rect;
    };
    const Case cases[] = {
        {100, 14, false, 1, 7, {0.5f, 0.5f, 99, 13}},
        {100, 40, false, 1, 10, {0.5f, 0.5f, 99, 39}},
        {100, 40, true, 2, 10, {1, 1, 98, 38}},
        {1, 1, true, 2, 0.5f, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const FieldOutline o = textEditorOutline(c.w, c.h, c.focused);
        EXPECT_FLOAT_EQ(o.thickness, c.thickness) << c.h;
        EXPECT_FLOAT_EQ(o.corner, c.corner) << c.h;
        EXPECT_EQ(o.rect, c.rect) << c.h;
    }
}

TEST(LookAndFeel, SliderThumbRadius) {
    T6LookAndFeel lf;
    T6HSlider kit("kit");
    kit.setSize(200, 40);
    // The kit's slider has a fixed radius of 7; a plain horizontal slider of this height would get
    // 12.
    EXPECT_EQ(lf.getSliderThumbRadius(kit), 7);
    struct Case {
        juce::Slider::SliderStyle style;
        int w, h, radius;
    };
    // Other sliders get half their thickness, rounded down and at most 12: height 9 gives 4,
    // height 30 gives 15 and so 12. Styles that are not horizontal are measured by width, which
    // the rotary row shows: 30 / 2 is capped to 12, while its height would give 10.
    const Case cases[] = {
        {juce::Slider::LinearHorizontal, 200, 16, 8},
        {juce::Slider::LinearBar, 200, 40, 12},
        {juce::Slider::TwoValueHorizontal, 200, 9, 4},
        {juce::Slider::ThreeValueHorizontal, 200, 30, 12},
        {juce::Slider::LinearVertical, 10, 200, 5},
        {juce::Slider::Rotary, 30, 20, 12},
    };
    for (const Case& c : cases) {
        juce::Slider s(c.style, juce::Slider::NoTextBox);
        s.setSize(c.w, c.h);
        EXPECT_EQ(lf.getSliderThumbRadius(s), c.radius) << c.style;
    }
}

TEST(LookAndFeel, ThemeColoursAndFonts) {
    T6LookAndFeel lf;
    const std::pair<int, Tok> colours[] = {
        {juce::TooltipWindow::backgroundColourId, Tok::popup},
        {juce::TooltipWindow::textColourId, Tok::text},
        {juce::TooltipWindow::outlineColourId, Tok::edge},
        {juce::PopupMenu::backgroundColourId, Tok::popup},
        {juce::PopupMenu::textColourId, Tok::text},
        {juce::PopupMenu::highlightedBackgroundColourId, Tok::card},
        {juce::PopupMenu::highlightedTextColourId, Tok::textStrong},
    };
    for (const auto& [id, tok] : colours) EXPECT_EQ(lf.findColour(id), tw6::ui::colourOf(tok)) << id;
    EXPECT_TRUE(lf.getPopupMenuFont() == designFont(tw6::ui::type::popupItem));
    T6DropChip chip("Drum type");
    juce::ComboBox plain("plain");
    // The chip is a combo box to the look and feel as well, so the two checks together show that
    // the special font goes to the chip while a plain box keeps the toolkit's font.
    EXPECT_TRUE(lf.getComboBoxFont(chip) == designFont(tw6::ui::type::dropChip));
    EXPECT_TRUE(lf.getComboBoxFont(plain) == juce::LookAndFeel_V4().getComboBoxFont(plain));
}

// The parts the kit leaves to the toolkit must look exactly as the toolkit
// draws them: same renderer, same pixels.
TEST(LookAndFeel, CheckBoxAndPlainLabelLookLikeTheBase) {
    T6LookAndFeel kit;
    juce::LookAndFeel_V4 base;
    juce::ToggleButton check("Trim silence");
    check.setSize(160, 24);
    check.setToggleState(true, juce::dontSendNotification);
    juce::Label label("l", "Plain label");
    label.setSize(120, 24);
    juce::Label disabled("d", "Disabled label");
    disabled.setSize(120, 24);
    // The disabled label is a case of its own because dimming is part of what must match. None of
    // these labels sets an outline colour, which is what keeps them on the toolkit's drawing.
    disabled.setEnabled(false);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&check, &label, &disabled}) {
        // One component is painted under both looks instead of comparing two copies, so its text,
        // size and state cannot differ between the images.
        c->setLookAndFeel(&kit);
        const juce::Image ours = tw6::test::paintToImage(*c);
        c->setLookAndFeel(&base);
        const juce::Image theirs = tw6::test::paintToImage(*c);
        c->setLookAndFeel(nullptr);
        EXPECT_TRUE(sameImage(ours, theirs)) << c->getName();
    }
}

TEST(LookAndFeel, RadioAndOutlinedLabelUseTheTheme) {
    T6LookAndFeel kit;
    juce::ToggleButton radio("Room A");
    // The group id is what tells a radio button from the check box of the previous test; both are
    // the same toolkit class.
    radio.setRadioGroupId(1);
    radio.setSize(120, 30);
    radio.setToggleState(true, juce::dontSendNotification);
    radio.setLookAndFeel(&kit);
    const juce::Image img = tw6::test::paintToImage(radio);
    const RadioGeometry g = radioGeometry(120, 30);
    // The dot shares the ring's centre, here (12.25, 15), so the rounded pixel (12, 15) is well
    // inside it. The button is toggled on, since the accent dot marks the chosen one.
    const auto centre = g.ring.getCentre().roundToInt();
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(centre.x, centre.y), tw6::ui::colourOf(Tok::accent), 8));
    radio.setLookAndFeel(nullptr);

    juce::Label field("f", "12");
    field.setSize(80, 24);
    // Setting an outline colour makes the kit draw the label as a field. Red and blue are far
    // apart, so a probe of the background cannot pass on an outline pixel.
    field.setColour(juce::Label::outlineColourId, juce::Colours::red);
    field.setColour(juce::Label::backgroundColourId, juce::Colours::blue);
    field.setLookAndFeel(&kit);
    const juce::Image f = tw6::test::paintToImage(field);
    EXPECT_EQ(f.getPixelAt(0, 0).getAlpha(), 0);  // rounded corner, unlike the base's square field
    // A point 2 px below the top edge is past the outline but above the text, so it shows the
    // plain background.
    EXPECT_TRUE(tw6::test::near(f.getPixelAt(40, 2), juce::Colours::blue, 8));
    field.setEnabled(false);
    const juce::Image dim = tw6::test::paintToImage(field);
    EXPECT_NEAR(dim.getPixelAt(40, 2).getAlpha(), 89, 3);  // 0.35 of opaque
    field.setLookAndFeel(nullptr);
}

}  // namespace
