/*
 * Tests the segment group at two levels: the layout arithmetic, fed with plain measures, and the
 * widget, driven by made-up mouse events and painted into images. Segments take equal shares of
 * the width or their natural widths, where long labels give up padding once the total overruns.
 * The selected index is the state most tests watch: a click changes it and reports through
 * onChange, setters change it silently, and a group without segments holds -1. Icons, tips and
 * enabled flags belong to segments by index, and the icon and tip lists may be shorter than the
 * labels.
 */
#include "ui/kit/Painters.h"
#include "ui/kit/T6SegmentGroup.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Tok;
namespace logic = tw6::ui::logic;

TEST(SegmentGroup, ConstructionSelectsTheFirstSegment) {
    // The second argument becomes both the component's name and its title; without it the class
    // name serves as the name.
    T6SegmentGroup three({"SMOOTH", "LIN", "EXP"}, "Fade shape");
    EXPECT_EQ(three.selected, 0);
    EXPECT_EQ(three.getName(), "Fade shape");
    EXPECT_EQ(three.getTitle(), "Fade shape");
    EXPECT_EQ(three.variant, T6SegmentGroup::standard);
    EXPECT_FALSE(three.naturalWidths);
    T6SegmentGroup none;
    EXPECT_EQ(none.selected, -1);
    EXPECT_EQ(none.getName(), "T6SegmentGroup");
    auto handler = none.createAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);
}

TEST(SegmentGroup, EqualWidthBoxes) {
    struct Case {
        const char* name;
        int segments, width;
        T6SegmentGroup::Variant variant;
        std::vector<juce::Rectangle<int>> boxes;
    };
    // Shares are rounded down and the rest stays empty: 100 / 3 gives 33, leaving one pixel over.
    // Compact puts 3 px between boxes, so (100 - 6) / 3 gives 31 and each box starts 34 after the
    // one before.
    const Case cases[] = {
        {"three in 100", 3, 100, T6SegmentGroup::standard, {{0, 0, 33, 20}, {33, 0, 33, 20}, {66, 0, 33, 20}}},
        {"three compact", 3, 100, T6SegmentGroup::compact, {{0, 0, 31, 20}, {34, 0, 31, 20}, {68, 0, 31, 20}}},
        {"strip draws like standard", 2, 51, T6SegmentGroup::strip, {{0, 0, 25, 20}, {25, 0, 25, 20}}},
        {"one", 1, 80, T6SegmentGroup::standard, {{0, 0, 80, 20}}},
    };
    for (const Case& c : cases) {
        juce::StringArray labels;
        for (int i = 0; i < c.segments; ++i) labels.add("S" + juce::String(i));
        T6SegmentGroup g(labels);
        g.variant = c.variant;
        g.setSize(c.width, 20);
        for (int i = 0; i < c.segments; ++i)
            EXPECT_EQ(g.segmentBounds(i), c.boxes[static_cast<std::size_t>(i)]) << c.name << " segment " << i;
    }
}

TEST(SegmentGroup, NaturalWidthsGiveUpPaddingWhenTheyOverrun) {
    // Labels measuring 8 and 50 px.
    const int a = logic::naturalSegmentWidth(false, false, 8.0f, false);
    // Padding depends on the last argument, the flag for a long label: a short one adds 8 to its
    // text and a long one 22, so 8 becomes 16 and 50 becomes 72.
    const int smooth = logic::naturalSegmentWidth(false, false, 50.0f, true);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(smooth, 72);
    const std::vector<logic::SegmentMeasure> segs = {{a, false}, {smooth, true}};
    // The give is taken from each side of a long label, so its box loses twice that much: at width
    // 84 the give is 2 and the box shrinks from 72 to 68.
    struct Case {
        int width;
        int give;
        std::vector<juce::Rectangle<int>> boxes;
    };
    // The natural total is 16 + 72, or 88, and the excess is what the width falls short of it. The
    // cap of 7 means the boxes can still overrun: at width 70 they end at 74.
    const Case cases[] = {
        {70, 7, {{0, 0, 16, 24}, {16, 0, 58, 24}}},    // excess 18: 9 each side, at most 7
        {88, 0, {{0, 0, 16, 24}, {16, 0, 72, 24}}},    // fits exactly
        {100, 0, {{0, 0, 16, 24}, {16, 0, 72, 24}}},
        {84, 2, {{0, 0, 16, 24}, {16, 0, 68, 24}}},    // excess 4: 2 each side
        {82, 3, {{0, 0, 16, 24}, {16, 0, 66, 24}}},    // excess 6 over one long label: 3
        {0, 0, {{0, 0, 16, 24}, {16, 0, 72, 24}}},     // no width yet: no give
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logic::paddingGive(segs, c.width, true), c.give) << c.width;
        EXPECT_EQ(logic::segmentBoxes(segs, c.width, 24, true, false), c.boxes) << c.width;
    }
    EXPECT_EQ(logic::paddingGive(segs, 70, false), 0);  // only natural widths give
    EXPECT_EQ(logic::paddingGive({{16, false}, {28, false}}, 10, true), 0);  // short labels and icons never shrink
    EXPECT_EQ(logic::paddingGive({{72, true}, {72, true}}, 130, true), 4);   // ceil(14 / 4)
}

TEST(SegmentGroup, NaturalWidthOfWidgets) {
    T6SegmentGroup g({"A", "SMOOTH", ""});
    const juce::Font f = designFont(logic::IconLabel::kLabelType);
    // Text widths are rounded up before the padding is added, so a label never gets less room than
    // it measures.
    EXPECT_EQ(g.naturalSegW(0), static_cast<int>(std::ceil(textWidth(f, "A"))) + 8);
    EXPECT_EQ(g.naturalSegW(1), static_cast<int>(std::ceil(textWidth(f, "SMOOTH"))) + 22);
    EXPECT_EQ(g.naturalSegW(2), 8);
    EXPECT_EQ(g.naturalSegW(7), 8);  // an index without a label measures the empty string
    g.variant = T6SegmentGroup::compact;
    EXPECT_TRUE(g.segmentFont() == designFont(tw6::ui::type::microSm).withHeight(7.0f));
    // The kerning factor is a share of the font height and survives the change of height: at 7 px
    // it spaces letters by 7 × 1.5 / 10.5, or 1 px.
    EXPECT_FLOAT_EQ(g.segmentFont().getExtraKerningFactor(), 1.5f / 10.5f);
    juce::Path plus;
    plus.addRectangle(0, 0, 10, 2);
    // An empty path keeps the place of segment 0, so that the icon lands on segment 1.
    g.icons = {juce::Path(), plus};
    EXPECT_TRUE(g.isIconSegment(1));
    EXPECT_FALSE(g.isIconSegment(0));
    // An icon replaces the label in the measure: the width is fixed, 22 in compact and 28 in
    // standard, whatever "SMOOTH" would need.
    EXPECT_EQ(g.naturalSegW(1), 22);
    g.variant = T6SegmentGroup::standard;
    EXPECT_EQ(g.naturalSegW(1), 28);
    juce::Path movesOnly;
    // A path that only moves has nothing to fill, so the segment keeps showing its label.
    movesOnly.startNewSubPath(1, 1);
    g.icons = {movesOnly};
    EXPECT_FALSE(g.isIconSegment(0));
}

TEST(SegmentGroup, OneFullWidthPlusNeverGivesUpPadding) {
    const juce::String plus = juce::String::charToString(static_cast<juce::juce_wchar>(0xFF0B));
    // Length is counted in code points: this sign takes three bytes in UTF-8 but is a single code
    // point, so it counts as short.
    EXPECT_FALSE(logic::isLongLabel(plus));
    EXPECT_TRUE(logic::isLongLabel(juce::String::fromUTF8("\xC3\x98x")));  // two code points, three bytes
    T6SegmentGroup g({"ROOM A", plus});
    g.naturalWidths = true;
    // Far too narrow on purpose: "ROOM A" gives up the full 7 on each side while the plus keeps
    // its natural width.
    g.setSize(20, 24);
    const int plusW = g.naturalSegW(1);
    EXPECT_EQ(g.segmentBounds(1).getWidth(), plusW);
    EXPECT_EQ(g.naturalPadGive(), 7);
}

TEST(SegmentGroup, ClicksSelectAndReport) {
    T6SegmentGroup g({"A", "B", "C"});
    g.setSize(90, 20);
    // The list grows over the whole test, so each case expects the full history and the cases
    // depend on their order.
    std::vector<int> reported;
    g.onChange = [&](int i) { reported.push_back(i); };
    struct Case {
        const char* name;
        float x;
        int selectedAfter;
        std::vector<int> reportedAfter;
    };
    // Three segments in 90 px are 30 wide each. A left edge belongs to its segment and a right
    // edge does not: 60 hits the third, 90 hits nothing.
    const Case cases[] = {
        {"second segment", 45, 1, {1}},
        {"already selected", 40, 1, {1}},
        {"left edge of third", 60, 2, {1, 2}},
        {"right edge is outside", 90, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        g.mouseDown(tw6::test::mouseAt(g, {c.x, 10}));
        EXPECT_EQ(g.selected, c.selectedAfter) << c.name;
        EXPECT_EQ(reported, c.reportedAfter) << c.name;
    }
    // A disabled segment ignores the click. It is enabled again before the whole group is
    // disabled, so that the next click can be stopped by the group's own state alone.
    g.setSegmentEnabled(0, false);
    g.mouseDown(tw6::test::mouseAt(g, {5, 10}));
    EXPECT_EQ(g.selected, 2);
    g.setSegmentEnabled(0, true);
    g.setEnabled(false);
    g.mouseDown(tw6::test::mouseAt(g, {5, 10}));
    EXPECT_EQ(g.selected, 2);
    g.setEnabled(true);
    g.mouseDown(tw6::test::mouseAt(g, {5, 10}, juce::ModifierKeys::rightButtonModifier));  // any button selects
    EXPECT_EQ(g.selected, 0);
    EXPECT_EQ(reported, (std::vector<int>{1, 2, 0}));
}

TEST(SegmentGroup, GapsBetweenNaturalBoxesAndEmptyGroupsIgnoreClicks) {
    T6SegmentGroup g({"A", "B"});
    g.setSize(100, 20);
    g.naturalWidths = true;
    int calls = 0;
    g.onChange = [&](int) { ++calls; };
    // Two one-letter labels leave much of the 100 px unused, so a point just past the last box is
    // inside the component but on no segment.
    const int end = g.segmentBounds(1).getRight();
    g.mouseDown(tw6::test::mouseAt(g, {static_cast<float>(end + 2), 10}));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g.segmentAt({end + 2, 10}), -1);

    T6SegmentGroup empty;
    empty.setSize(100, 20);
    empty.onChange = [&](int) { ++calls; };
    empty.mouseDown(tw6::test::mouseAt(empty, {10, 10}));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(empty.selected, -1);
    const juce::Image img = tw6::test::paintToImage(empty);
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(50, 10), tw6::ui::colourOf(Tok::well)));  // the track alone
}

TEST(SegmentGroup, SettersNeverReport) {
    T6SegmentGroup g({"A", "B", "C"});
    int calls = 0;
    g.onChange = [&](int) { ++calls; };
    g.setSelected(2);
    EXPECT_EQ(g.selected, 2);
    juce::Path p;
    p.addRectangle(0, 0, 4, 4);
    g.icons = {p};
    // An index past the end is clamped to the last segment, 5 to 1 here, and a negative one to the
    // first. New labels also drop the icons, which were matched to the old labels by index.
    g.setLabels({"X", "Y"}, 5);
    EXPECT_EQ(g.selected, 1);
    EXPECT_TRUE(g.icons.empty());
    g.setLabels({"X", "Y"}, -3);
    EXPECT_EQ(g.selected, 0);
    // With no labels there is nothing to clamp to, so the selection becomes -1.
    g.setLabels({}, 0);
    EXPECT_EQ(g.selected, -1);
    EXPECT_EQ(calls, 0);
}

TEST(SegmentGroup, SegmentEnabledGrowsTheFlagsOnly) {
    T6SegmentGroup g({"A", "B", "C"});
    // An index past the last segment disables nothing, and the flags stay at one for each of the
    // three segments.
    g.setSegmentEnabled(5, false);
    EXPECT_EQ(g.disabled.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.isSegmentEnabled(i));
    g.setSegmentEnabled(1, false);
    EXPECT_FALSE(g.isSegmentEnabled(1));
    EXPECT_TRUE(g.isSegmentEnabled(2));
}

TEST(SegmentGroup, TooltipsAndNameTips) {
    T6SegmentGroup g({"A", "B", "C"});
    g.setSize(90, 20);
    g.setTooltip("Fade shape");
    // Both lists are shorter than the three labels. A segment without an entry gives an empty tip,
    // as does a point outside the group, such as x 95 in a width of 90.
    g.tooltips = {"", "Linear fade"};
    g.nameTips = {"Alpha"};
    EXPECT_EQ(g.nameTipAt({5, 5}), "Alpha");
    EXPECT_EQ(g.nameTipAt({40, 5}), "");
    EXPECT_EQ(g.nameTipAt({95, 5}), "");
    EXPECT_EQ(kNameTipProperty().toString(), "tw6NameTip");
    // The pointer is wherever the desktop says; away from the group it is the group's own tip.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({-500.0f, -500.0f});
    EXPECT_EQ(g.getTooltip(), "Fade shape");
}

TEST(SegmentGroup, SelectedSegmentGlowsExceptOnPaper) {
    T6SegmentGroup g({"AAA", "BBB"});
    g.setSize(120, 24);
    g.setSelected(0);
    const juce::Image indigo = tw6::test::paintToImage(g);
    const juce::Colour accent = tw6::ui::colourOf(Tok::accent);
    EXPECT_TRUE(tw6::test::near(indigo.getPixelAt(10, 12), accent));  // selected pill
    // The glow rings' alphas: 64 and 32 for an opaque accent.
    EXPECT_EQ(withAlphaScaled(accent, 0.25f).getAlpha(), 64);
    // Alpha is rounded to the nearest step: 255 × 0.125 is 31.875, giving 32, and 255 × 0.25 is
    // 63.75, giving 64.
    EXPECT_EQ(withAlphaScaled(accent, 0.125f).getAlpha(), 32);
    // The outer ring crosses the track just right of the selected pill: tinted
    // on Indigo, the bare track on Paper.
    EXPECT_FALSE(tw6::test::near(indigo.getPixelAt(60, 12), tw6::ui::colourOf(Tok::well), 2));
    auto& theme = tw6::ui::Theme::instance();
    theme.mode = 1;
    const juce::Image paper = tw6::test::paintToImage(g);
    // Read while Paper is still in force, because colourOf looks up the current palette. The mode
    // goes back before the last check, so a failure there leaves no changed theme behind.
    const juce::Colour paperWell = tw6::ui::colourOf(Tok::well);
    theme.mode = 0;
    EXPECT_TRUE(tw6::test::near(paper.getPixelAt(60, 12), paperWell, 2));
}

}  // namespace
