/*
 * Checks the painting helpers and the vector icons by the geometry they return and by the pixels
 * they leave in a small image. The painter tests read colours through the process-wide Theme, so
 * their expected values hold for the palette in force; a test that needs another palette switches
 * it through a scoped object that puts the old mode back. The icon tests work on paths and their
 * bounds, and the last one also fills its path. Images start fully transparent, so alpha 0 means
 * that nothing visible was painted there.
 */
#include "ui/kit/Painters.h"
#include "ui/kit/VectorIcons.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Theme;
using tw6::ui::Tok;

// The member initialiser runs before the constructor body, so saved holds the mode from before the
// switch. The destructor restores it even when an ASSERT leaves the test early.
struct PaletteMode {
    std::uint32_t saved = Theme::instance().mode;
    explicit PaletteMode(std::uint32_t m) { Theme::instance().mode = m; }
    ~PaletteMode() { Theme::instance().mode = saved; }
};

TEST(Painters, GlowRingsOnIndigo) {
    const auto rings = panelGlowRings({10, 20, 100, 50}, 16);
    ASSERT_EQ(rings.size(), 6u);
    // Each table falls in sixths of its first value: 0.18 × 255 is 45.9, listed as 46, and five
    // sixths of 45.9 is 38.25, listed as 38.
    const int fromAlpha[] = {46, 38, 31, 23, 15, 8};
    const int toAlpha[] = {56, 47, 37, 28, 19, 9};
    for (std::size_t i = 0; i < 6; ++i) {
        // The distance of ring i outside the panel: ring 0 starts at (9.5, 19.5), measures 101 by
        // 51 and has radius 16.5.
        const float e = static_cast<float>(i) + 0.5f;
        EXPECT_EQ(rings[i].rect, juce::Rectangle<float>(10 - e, 20 - e, 100 + 2 * e, 50 + 2 * e)) << i;
        EXPECT_FLOAT_EQ(rings[i].radius, 16 + e) << i;
        EXPECT_EQ(rings[i].from.getAlpha(), fromAlpha[i]) << i;
        EXPECT_EQ(rings[i].to.getAlpha(), toAlpha[i]) << i;
        // Full alpha takes the fade out of the comparison, leaving the colour itself.
        EXPECT_EQ(rings[i].from.withAlpha(1.0f), tw6::ui::colourOf(Tok::glowB)) << i;
        EXPECT_EQ(rings[i].to.withAlpha(1.0f), tw6::ui::colourOf(Tok::glowA)) << i;
    }
}

TEST(Painters, GlowOfAZeroSizePanelStillHasSixRings) {
    const auto rings = panelGlowRings({50, 50, 0, 0}, 0);
    ASSERT_EQ(rings.size(), 6u);
    // With no panel inside, a ring is twice its offset wide: 2 × 0.5 is 1 and 2 × 5.5 is 11.
    const float sizes[] = {1, 3, 5, 7, 9, 11};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rings[i].rect.getWidth(), sizes[i]) << i;
}

TEST(Painters, GlowVanishesOnPaperOnly) {
    const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 6}, {1, 0}, {2, 6}};
    for (const auto& [mode, count] : cases) {
        PaletteMode palette(mode);
        EXPECT_EQ(panelGlowRings({0, 0, 40, 40}, 10).size(), count) << mode;
        juce::Image img(juce::Image::ARGB, 60, 60, true);
        juce::Graphics g(img);
        paintPanelGlow(g, {10, 10, 40, 40}, 10);
        // One pixel above the middle of the panel's top edge, which lies at y 10; the innermost
        // ring runs through there at y 9.5.
        EXPECT_EQ(img.getPixelAt(30, 9).getAlpha() > 0, count > 0) << mode;
    }
}

TEST(Painters, AlphaScalingClampsAndRounds) {
    const juce::Colour opaque(0xFF123456);
    EXPECT_EQ(withAlphaScaled(opaque, 0.18f).getAlpha(), 46);
    EXPECT_EQ(withAlphaScaled(opaque, -1.0f).getAlpha(), 0);
    EXPECT_EQ(withAlphaScaled(opaque, 2.0f).getAlpha(), 255);
    // The colour's own alpha is what gets scaled: 128 × 0.5 is 64.
    EXPECT_EQ(withAlphaScaled(juce::Colour(0x80123456), 0.5f).getAlpha(), 64);
}

TEST(Painters, CardFillsAndOutlinesInEdge) {
    juce::Image img(juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g(img);
        paintCard(g, {0, 0, 100, 60}, 10, Tok::card);
    }
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(50, 30), tw6::ui::colourOf(Tok::card)));
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(50, 0), tw6::ui::colourOf(Tok::edge), 40));
    EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);  // outside the rounded corner

    juce::Image other(juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g(other);
        paintCard(g, {0, 0, 100, 60}, 10, Tok::card, Tok::bad);  // every card keeps the Tok::edge outline
    }
    EXPECT_EQ(other.getPixelAt(50, 0), img.getPixelAt(50, 0));
    // Switched only now, because the two images compared above must share one palette.
    PaletteMode paper(1);
    juce::Image outlineOnly(juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g(outlineOnly);
        paintCard(g, {0, 0, 100, 60}, 10, Tok::glowA);  // transparent on Paper
    }
    // The fill has alpha 0 in this palette, so the middle stays clear while the outline is still
    // drawn.
    EXPECT_EQ(outlineOnly.getPixelAt(50, 30).getAlpha(), 0);
    EXPECT_GT(outlineOnly.getPixelAt(50, 0).getAlpha(), 100);
}

TEST(VectorIcons, OnlyTheCentreMatters) {
    const vicon::Glyph glyphs[] = {vicon::Glyph::Close, vicon::Glyph::Plus, vicon::Glyph::Minus, vicon::Glyph::Sliders};
    for (vicon::Glyph g : glyphs) {
        const juce::Path a = vicon::path(g, {45, 45, 10, 10}, 18);
        // Both boxes are centred on (50, 50), so boxes of different shape must give the same path
        // at the same size.
        const juce::Path b = vicon::path(g, {0, 30, 100, 40}, 18);
        EXPECT_FALSE(a.isEmpty()) << static_cast<int>(g);
        EXPECT_EQ(a.toString(), b.toString()) << static_cast<int>(g);
        // Even-odd filling would leave holes where the parts of a glyph overlap.
        EXPECT_TRUE(a.isUsingNonZeroWinding()) << static_cast<int>(g);
        EXPECT_NEAR(a.getBounds().getCentreX(), 50, 0.6) << static_cast<int>(g);
    }
}

TEST(VectorIcons, Geometry) {
    struct Case {
        vicon::Glyph glyph;
        float size;
        float width, height;  // bounds of the filled shape
    };
    const Case cases[] = {
        {vicon::Glyph::Plus, 20, 10.4f, 10.4f},        // bars 0.52 s long, 2 px thick
        {vicon::Glyph::Minus, 20, 10.4f, 2.0f},
        {vicon::Glyph::Minus, 5, 2.6f, 1.2f},          // thickness floor 1.2
        {vicon::Glyph::Sliders, 20, 14.4f, 12.4f},  // knobs reach 0.09 s beyond the outer bars
        {vicon::Glyph::Sliders, 5, 3.6f, 3.2f},  // bar thickness floor 1 now outgrows the knobs
    };
    // Scaling the Sliders height of 12.4 from size 20 down to size 5 would give 3.1; the table
    // expects 3.2 because the bar's minimum thickness takes over.
    for (const Case& c : cases) {
        const auto b = vicon::path(c.glyph, {0, 0, 40, 40}, c.size).getBounds();
        EXPECT_NEAR(b.getWidth(), c.width, 0.05) << static_cast<int>(c.glyph) << " size " << c.size;
        EXPECT_NEAR(b.getHeight(), c.height, 0.05) << static_cast<int>(c.glyph) << " size " << c.size;
        EXPECT_NEAR(b.getCentreY(), 20, 0.05);
    }
    // Close: a cross 0.56 s wide plus its stroke, never thinner than 1.2 px.
    const auto close = vicon::path(vicon::Glyph::Close, {0, 0, 40, 40}, 5).getBounds();
    // The cross is 0.56 × 5, or 2.8, wide; the stroke adds its minimum of 1.2.
    EXPECT_NEAR(close.getWidth(), 2.8f + 1.2f, 0.15f);  // 0.1 s alone would add only 0.5
}

TEST(VectorIcons, UnknownGlyphIsEmptyAndDrawsNothing) {
    const juce::Path p = vicon::path(static_cast<vicon::Glyph>(99), {0, 0, 20, 20}, 17.5f);
    EXPECT_TRUE(p.isEmpty());
    juce::Image img(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(img);
    g.setColour(juce::Colours::white);
    g.fillPath(p);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(img.getPixelAt(x, y).getAlpha(), 0);
}

}  // namespace
