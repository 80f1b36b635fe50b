#include "ui/kit/UiTypeface.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/kit/TextStyles.h"
#include "ui/GlyphsApart.h"

namespace {

using tw6::test::drawsApart;

// The sizes and weights at which a font in the default face fails to tell
// "i" from "l", from 7 px (the compact segment labels) to 30 px (the empty
// window's title), in quarter pixels: every size the program draws text at,
// its own and the toolkit's (file browser rows, message boxes) alike.
std::string sizesDrawingIAsL() {
    std::string failed;
    for (bool bold : {false, true})
        for (float size = 7.0f; size <= 30.0f; size += 0.25f)
            if (!drawsApart(juce::Font(size, bold ? juce::Font::bold : juce::Font::plain), 'i', 'l'))
                failed += std::to_string(size) + (bold ? " bold " : " plain ");
    return failed;
}

// The test command installs the face's package, as the program's
// dependencies are installed.
TEST(UiTypeface, TheDefaultSansIsTheFaceFromItsInstalledFiles) {
    ASSERT_TRUE(tw6::ui::widgets::kUiFaceFiles.regular.existsAsFile());
    ASSERT_TRUE(tw6::ui::widgets::kUiFaceFiles.bold.existsAsFile());
    for (const auto& [flags, style] : {std::pair{juce::Font::plain, "Regular"}, std::pair{juce::Font::bold, "Bold"}}) {
        const juce::Font font(13.0f, flags);
        EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ(font.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ(font.getTypefacePtr()->getStyle(), style);
    }
}

TEST(UiTypeface, TellsIFromLAtEverySizeAndWeight) { EXPECT_EQ(sizesDrawingIAsL(), ""); }

// The face as the toolkit draws it unaided merges the dot of a small "i" into
// its stem; fitted to the pixel grid it keeps an empty row between them, and
// its widths stay the face's own.
TEST(UiTypeface, FittingToTheGridKeepsTheDotApartAndTheWidths) {
    juce::MemoryBlock data;
    ASSERT_TRUE(tw6::ui::widgets::kUiFaceFiles.bold.loadFileAsData(data));
    const juce::Typeface::Ptr raw = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    const juce::Typeface::Ptr fitted = tw6::ui::widgets::gridFittedTypeface(raw);
    const juce::Font unaided = juce::Font(raw).withHeight(10.5f);
    const juce::Font onGrid = juce::Font(fitted).withHeight(10.5f);
    EXPECT_FALSE(drawsApart(unaided, 'i', 'l'));
    // The toolkit keeps drawn glyphs by font name and size, which the two share.
    juce::Typeface::clearTypefaceCache();
    EXPECT_TRUE(drawsApart(onGrid, 'i', 'l'));
    EXPECT_FLOAT_EQ(tw6::ui::widgets::textWidth(onGrid, "lil40.zov Untitled"),
                    tw6::ui::widgets::textWidth(unaided, "lil40.zov Untitled"));
    EXPECT_FLOAT_EQ(onGrid.getAscent(), unaided.getAscent());
}

// Without the face's files the toolkit's own default sans stays the default,
// fitted to the grid as well; the face in force before comes back after.
TEST(UiTypeface, WithoutItsFilesTheToolkitsDefaultSansIsKeptAndFitted) {
    const juce::String before = juce::Font(13.0f).getTypefacePtr()->getName();
    const juce::String toolkits = juce::Font::getDefaultTypefaceForFont(juce::Font(13.0f))->getName();
    {
        const tw6::ui::widgets::UiTypeface missing({juce::File("/nonexistent/Face-Regular.otf"),
                                                    juce::File("/nonexistent/Face-Bold.otf")});
        EXPECT_FALSE(missing.fromFiles());
        EXPECT_EQ(missing.familyName(), toolkits);
        EXPECT_EQ(juce::Font(13.0f).getTypefacePtr()->getName(), toolkits);
        EXPECT_EQ(sizesDrawingIAsL(), "");
    }
    EXPECT_EQ(juce::Font(13.0f).getTypefacePtr()->getName(), before);
}

// The face has no "▾" (the detail strip's field boxes, the clip editor's
// PROCESS button): the toolkit's default sans draws it, where the face would
// draw its empty box, and the text after it moves by its width.
TEST(UiTypeface, ACharacterTheFaceLacksIsDrawnFromTheToolkitsDefaultSans) {
    const juce::String arrow = juce::String::fromUTF8("\xe2\x96\xbe");
    const juce::Font font = tw6::ui::widgets::designFont(tw6::ui::type::body);
    const juce::Typeface::Ptr toolkits = juce::Font::getDefaultTypefaceForFont(juce::Font(14.0f));
    ASSERT_NE(toolkits->getName(), font.getTypefacePtr()->getName());
    EXPECT_FLOAT_EQ(font.getTypefacePtr()->getStringWidth(arrow), toolkits->getStringWidth(arrow));
    EXPECT_FLOAT_EQ(font.getTypefacePtr()->getStringWidth("PROCESS " + arrow + "x"),
                    font.getTypefacePtr()->getStringWidth("PROCESS x") + toolkits->getStringWidth(arrow));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getTypefacePtr()->getGlyphPositions(arrow, glyphs, offsets);
    ASSERT_EQ(glyphs.size(), 1);
    juce::Path drawn, own;
    ASSERT_TRUE(font.getTypefacePtr()->getOutlineForGlyph(glyphs[0], drawn));
    toolkits->getGlyphPositions(arrow, glyphs, offsets);
    ASSERT_TRUE(toolkits->getOutlineForGlyph(glyphs.getLast(), own));
    EXPECT_TRUE(drawn == own);
}

}  // namespace
