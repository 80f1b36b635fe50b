/*
 * Checks the drop-down chip in three steps: the pure geometry of its chevron and the choice of its
 * outline, the colours it registers with the toolkit, and the pixels it paints under its look and
 * feel. The painting test takes its sampling point from the same chipChevron function that the
 * geometry test pins down. The theme is one shared instance, so the test that switches its mode
 * has to switch it back.
 */
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6LookAndFeel.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Tok;

TEST(DropChip, ChevronGeometry) {
    struct Case {
        float w, h;
        float s, xr, d;
    };
    // The chevron's width s is min(0.38 h, 7) and its right end lies max(0.3 h, 6) from the edge.
    // A height of 14 gives 5.32 and an inset raised from 4.2 to 6; a height of 40 limits 15.2 to 7
    // and insets by 12. d is half the chevron's height, 0.55 s / 2.
    const Case cases[] = {
        {100, 24, 7.0f, 100 - 7.2f, 7.0f * 0.55f / 2},   // 9.12 limited to 7; 3.85 px tall
        {100, 14, 5.32f, 100 - 6.0f, 5.32f * 0.55f / 2},  // right end at least 6 px in
        {80, 40, 7.0f, 80 - 12.0f, 1.925f},
    };
    for (const Case& c : cases) {
        const Chevron v = chipChevron(c.w, c.h);
        EXPECT_NEAR(v.s, c.s, 1e-4) << c.h;
        EXPECT_NEAR(v.xr, c.xr, 1e-4) << c.h;
        EXPECT_NEAR(v.xl, c.xr - c.s, 1e-4) << c.h;
        EXPECT_NEAR(v.d, c.d, 1e-4) << c.h;
        EXPECT_NEAR(2 * v.d, c.s * 0.55f, 1e-4) << c.h;
        EXPECT_FLOAT_EQ(v.cy, c.h / 2) << c.h;
    }
    EXPECT_NEAR(2 * chipChevron(100, 24).d, 3.85f, 1e-4);
    EXPECT_FLOAT_EQ(controlCornerFor(24), 10);
    EXPECT_FLOAT_EQ(controlCornerFor(14), 7);
}

TEST(DropChip, OutlineOnlyHoverChanges) {
    EXPECT_EQ(chipOutline({}), Tok::edge);
    EXPECT_EQ(chipOutline({true, false, false, false}), Tok::edgeStrong);
    EXPECT_EQ(chipOutline({true, true, false, false}), Tok::edgeStrong);
    EXPECT_EQ(chipOutline({true, false, false, true}), Tok::edge);  // no hover outline while disabled
    EXPECT_EQ(chipOutline({false, true, false, false}), Tok::edge);  // pressed is not drawn
}

TEST(DropChip, ThemeColoursNameAndRegistration) {
    T6DropChip chip("Drum type");
    EXPECT_EQ(chip.getName(), "Drum type");
    EXPECT_EQ(chip.getTitle(), "Drum type");
    const std::pair<int, Tok> colours[] = {
        {juce::ComboBox::textColourId, Tok::textStrong},
        {juce::ComboBox::backgroundColourId, Tok::well},
        {juce::ComboBox::outlineColourId, Tok::edge},
        {juce::ComboBox::arrowColourId, Tok::textDim},
    };
    for (const auto& [id, tok] : colours) EXPECT_EQ(chip.findColour(id), tw6::ui::colourOf(tok)) << id;
    // The chip re-reads the palette when told the theme changed.
    auto& theme = tw6::ui::Theme::instance();
    theme.mode = 1;
    // Setting the mode does not count on the chip noticing; the listeners are called by hand, and
    // the chip then copies the new colours.
    theme.listeners.call([](tw6::ui::Theme::Listener& l) { l.themeChanged(); });
    const juce::Colour paperWell = tw6::ui::colourOf(Tok::well);
    EXPECT_EQ(chip.findColour(juce::ComboBox::backgroundColourId), paperWell);
    // Restores the mode for later tests in the same process. The check above is non-fatal, so this
    // runs even when it fails.
    theme.mode = 0;
    theme.listeners.call([](tw6::ui::Theme::Listener& l) { l.themeChanged(); });
}

TEST(DropChip, PaintsAWellWithAChevronAndShowsItsItem) {
    // Declared before the chip so that it is destroyed after it, as the chip only refers to it.
    T6LookAndFeel lf;
    T6DropChip chip("Drum type");
    chip.setLookAndFeel(&lf);
    const char* items[] = {"KICK", "SNARE", "HH", "TOM", "CYMBAL", "UNKNOWN"};
    // Item ids start at 1 because a ComboBox keeps 0 for no selection, so id 2 is SNARE.
    for (int i = 0; i < 6; ++i) chip.addItem(items[i], i + 1);
    chip.setSelectedId(2, juce::dontSendNotification);
    chip.setSize(110, 24);
    EXPECT_EQ(chip.getText(), "SNARE");
    const juce::Image img = tw6::test::paintToImage(chip);
    // Row 3 lies above the chevron, which spans roughly rows 10 to 13.
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(100, 3), tw6::ui::colourOf(Tok::well)));
    // The rounded corner leaves the outermost pixel clear.
    EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
    // The chevron's middle point in the arrow colour, blended by antialiasing.
    const Chevron v = chipChevron(110, 24);
    // The tip lies d below the centre: x is 102.8 - 3.5, cut to 99, and y is 12 + 1.925 - 0.5, cut
    // to 13.
    const juce::Colour mid = img.getPixelAt(static_cast<int>(v.xr - v.s / 2), static_cast<int>(v.cy + v.d - 0.5f));
    EXPECT_GT(mid.getBrightness(), tw6::ui::colourOf(Tok::well).getBrightness() + 0.1f);
    chip.setEnabled(false);
    EXPECT_NEAR(tw6::test::paintToImage(chip).getPixelAt(100, 3).getAlpha(), 89, 2);
    chip.setLookAndFeel(nullptr);
}

}  // namespace
