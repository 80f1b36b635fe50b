/*
 * Tests the theme's choice of palette, the colours in the palettes, and the fonts made from type
 * styles. One process-wide Theme holds a mode and a colour-safe flag, and colour lookups go
 * through whichever palette these select at that moment. Because other tests share that object, a
 * test that changes it must restore it, and the check of the starting state relies on this. The
 * font tests turn a size, weight and tracking into a JUCE font, then check its properties, its
 * measured text, and whether similar letters can be told apart as drawn.
 */
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

#include <gtest/gtest.h>

#include "ui/GlyphsApart.h"

namespace {

using tw6::ui::Theme;
using tw6::ui::Tok;

// Restores the process-wide theme after a test changes it.
struct ThemeGuard {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two saved values are read through this reference.
    Theme& theme = Theme::instance();
    std::uint32_t mode = theme.mode;
    bool colourSafe = theme.colourSafe;
    ~ThemeGuard() {
        theme.mode = mode;
        theme.colourSafe = colourSafe;
    }
};

TEST(Theme, StartsIndigoWithItsRadii) {
    const Theme& t = Theme::instance();
    EXPECT_EQ(t.mode, 0u);
    EXPECT_FALSE(t.colourSafe);
    // Compares addresses: palette() hands out the shared constant itself, not a copy with equal
    // values.
    EXPECT_EQ(&t.palette(), &tw6::ui::kIndigo);
    EXPECT_FALSE(t.isPaper());
    EXPECT_EQ(t.radiusL, 16);
    EXPECT_EQ(t.radiusM, 10);
    EXPECT_EQ(t.radiusXl, 20);
    EXPECT_EQ(t.radiusPill, 99);
    EXPECT_EQ(t.radiusXs, 6);
    EXPECT_EQ(t.radiusS, 8);
}

TEST(Theme, PaletteChoiceFollowsModeAndColourSafeFlag) {
    struct Case {
        std::uint32_t mode;
        bool colourSafe;
        const tw6::ui::Palette* expected;
        bool paper;
    };
    // The flag is decided first and the mode only counts without it, so modes 0 and 1 both give
    // the safe palette once the flag is set.
    const Case cases[] = {
        {0, false, &tw6::ui::kIndigo, false},
        {1, false, &tw6::ui::kPaper, true},
        {2, false, &tw6::ui::kColorSafe, false},
        {7, false, &tw6::ui::kColorSafe, false},  // unknown modes fall back to the safe palette
        {0, true, &tw6::ui::kColorSafe, false},
        {1, true, &tw6::ui::kColorSafe, false},   // the flag wins over Paper
    };
    ThemeGuard guard;
    for (const Case& c : cases) {
        // Each case sets both fields, so nothing carries over from the case before; the guard
        // restores them once, after the loop.
        guard.theme.mode = c.mode;
        guard.theme.colourSafe = c.colourSafe;
        EXPECT_EQ(&guard.theme.palette(), c.expected) << "mode " << c.mode << " safe " << c.colourSafe;
        EXPECT_EQ(guard.theme.isPaper(), c.paper) << "mode " << c.mode << " safe " << c.colourSafe;
    }
}

TEST(Theme, PalettesHoldTheirExactValues) {
    struct Case {
        const tw6::ui::Palette* palette;
        Tok tok;
        std::uint32_t argb;
    };
    // Values are ARGB with alpha in the top byte, so the Paper glow entries starting with 00 are
    // fully transparent. The token's number is the index into the palette, so the order of the
    // enum and the order of the tables must change together.
    const Case cases[] = {
        {&tw6::ui::kIndigo, Tok::bg, 0xFF050C19},
        {&tw6::ui::kIndigo, Tok::accent, 0xFFFD683F},
        {&tw6::ui::kIndigo, Tok::accentWash, 0x2EFD683F},
        {&tw6::ui::kIndigo, Tok::track, 0x26FFFFFF},
        {&tw6::ui::kIndigo, Tok::scrim, 0xA6030812},
        {&tw6::ui::kIndigo, Tok::info, 0xFF279FF2},
        {&tw6::ui::kPaper, Tok::glowA, 0x001F1F1F},
        {&tw6::ui::kPaper, Tok::glowB, 0x001F1F1F},
        {&tw6::ui::kPaper, Tok::glowC, 0x00FFFFFF},
        {&tw6::ui::kPaper, Tok::accentWash, 0x14191919},
        {&tw6::ui::kPaper, Tok::textStrong, 0xFF000000},
        {&tw6::ui::kColorSafe, Tok::ok, 0xFF4DC3FF},  // blue, not green
        {&tw6::ui::kColorSafe, Tok::track, 0x1FFFFFFF},
        {&tw6::ui::kColorSafe, Tok::hue5, 0xFFCC79A7},
    };
    for (const Case& c : cases)
        EXPECT_EQ((*c.palette)[static_cast<std::size_t>(c.tok)], c.argb) << static_cast<int>(c.tok);
}

TEST(Theme, ColorSafeDiffersFromIndigoOnlyInItsTokens) {
    for (std::size_t i = 0; i < tw6::ui::kTokenCount; ++i) {
        const Tok t = static_cast<Tok>(i);
        // The range from ok to neutral follows the numeric order of the enum, so a token inserted
        // between them is expected to differ as well.
        const bool differs = t == Tok::edge || t == Tok::edgeSoft || t == Tok::edgeStrong ||
                             (i >= static_cast<std::size_t>(Tok::ok) && i <= static_cast<std::size_t>(Tok::neutral)) ||
                             t == Tok::track || t == Tok::info;
        // Checks both ways: a listed token with the same value in both palettes fails, just like
        // an unlisted one that differs.
        EXPECT_EQ(tw6::ui::kColorSafe[i] != tw6::ui::kIndigo[i], differs) << "token " << i;
    }
}

TEST(Theme, AccentHueIndexIsClamped) {
    // Indexes below 0 give the first hue and those above 5 the last: -5 becomes hue0 and 9 becomes
    // hue5.
    const std::pair<int, Tok> cases[] = {
        {-5, Tok::hue0}, {-1, Tok::hue0}, {0, Tok::hue0}, {3, Tok::hue3}, {5, Tok::hue5}, {9, Tok::hue5},
    };
    for (const auto& [index, tok] : cases) EXPECT_EQ(tw6::ui::hueToken(index), tok) << index;
}

TEST(Theme, ColourReadsThePaletteInForce) {
    ThemeGuard guard;
    // Needs the theme to be in its starting mode; the second lookup shows that a change of mode
    // takes effect at once, with no other call.
    EXPECT_EQ(tw6::ui::colourOf(Tok::bg).getARGB(), 0xFF050C19u);
    guard.theme.mode = 1;
    EXPECT_EQ(tw6::ui::colourOf(Tok::bg).getARGB(), 0xFFE3E1DCu);
}

TEST(Theme, ListenersRegisterAndLeave) {
    // Lives on the stack while the theme lives on, so it has to be removed from the list before
    // the test ends, or the list would keep a dangling pointer.
    struct Counter : Theme::Listener {
        int calls = 0;
        void themeChanged() override { ++calls; }
    } counter;
    Theme::instance().addListener(&counter);
    Theme::instance().listeners.call([](Theme::Listener& l) { l.themeChanged(); });
    Theme::instance().removeListener(&counter);
    // This second round comes after the removal, so the count must still be 1.
    Theme::instance().listeners.call([](Theme::Listener& l) { l.themeChanged(); });
    EXPECT_EQ(counter.calls, 1);
}

TEST(TextStyles, DesignFontWeightAndKerning) {
    struct Case {
        const char* name;
        tw6::ui::TypeSpec style;
        bool bold;
        float kerning;
    };
    namespace type = tw6::ui::type;
    // Kerning is the tracking in pixels divided by the size, since JUCE takes it as a share of the
    // font height: 1.5 px at size 10.5 gives 1.5 / 10.5. Tracking below zero is treated as none.
    const Case cases[] = {
        {"body", type::body, false, 0.0f},
        {"popupItem", type::popupItem, false, 0.0f},
        {"tooltip", type::tooltip, false, 0.0f},
        {"statValue", type::statValue, false, 0.0f},
        {"dbReadout", type::dbReadout, true, 0.0f},
        {"dialogTitle", type::dialogTitle, true, 0.0f},
        {"dropChip", type::dropChip, true, 1.0f / 10.5f},
        {"hitBtn", type::hitBtn, true, 1.0f / 12.0f},
        {"microSm", type::microSm, true, 1.5f / 10.5f},
        {"laneName", type::laneName, true, 1.0f / 16.0f},
        {"micro", type::micro, true, 1.9f / 12.0f},
        {"sectionHead", type::sectionHead, true, 2.0f / 11.0f},
        {"kLabelType", tw6::ui::logic::IconLabel::kLabelType, true, 1.5f / 13.0f},
        {"size 0 tracking 1.5", {0.0f, 400, 1.5f}, false, 0.0f},  // no division by zero
        {"negative tracking", {12.0f, 400, -1.0f}, false, 0.0f},
    };
    for (const Case& c : cases) {
        const juce::Font f = tw6::ui::widgets::designFont(c.style);
        EXPECT_EQ(f.isBold(), c.bold) << c.name;
        EXPECT_FALSE(f.isItalic()) << c.name;
        EXPECT_FLOAT_EQ(f.getExtraKerningFactor(), c.kerning) << c.name;
        // JUCE keeps font heights above zero, so a size of 0 would not come back unchanged.
        if (c.style.size > 0.0f) {
            EXPECT_FLOAT_EQ(f.getHeight(), c.style.size) << c.name;
        }
        EXPECT_EQ(f.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << c.name;
    }
}

TEST(TextStyles, Weights700And800GiveEqualFonts) {
    // Weight only decides between plain and bold, so 700 and 800 end up as the same font while 400
    // does not.
    const juce::Font a = tw6::ui::widgets::designFont({12.0f, 700, 1.0f});
    const juce::Font b = tw6::ui::widgets::designFont({12.0f, 800, 1.0f});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == tw6::ui::widgets::designFont({12.0f, 400, 1.0f}));
}

TEST(TextStyles, TrackingWidensTextByAboutItsPixelsPerLetter) {
    const juce::Font plain = tw6::ui::widgets::designFont({13.0f, 700, 0.0f});
    const juce::Font tracked = tw6::ui::widgets::designFont({13.0f, 700, 1.5f});
    const float extra = tw6::ui::widgets::textWidth(tracked, "ABCDEFGHIJ") - tw6::ui::widgets::textWidth(plain, "ABCDEFGHIJ");
    // Nine gaps of 1.5 px make 13.5. The margin also covers spacing added after the last letter,
    // which would make it 15.
    EXPECT_NEAR(extra, 9 * 1.5f, 3.0f);  // nine gaps between ten letters
}

// Glyph shapes compared as drawn, not against stored pixels: the test
// command installs the DejaVu fonts, whose bold sans merges the dot of a
// 16 px "i" into its stem. A faint gap a pixel wide still tells the dot
// apart, as a reader sees it, where no three pixels differ by half.
TEST(TextStyles, DrawsApartComparesTheGlyphsAsDrawn) {
    // A letter compared with itself, as in the "o" case, must never count as apart; the pair given
    // in reverse order must get the same answer.
    const struct {
        const char* face;
        const char* style;
        float size;
        juce::juce_wchar a, b;
        bool apart;
    } cases[] = {
        {"DejaVu Sans", "Bold", 16.0f, 'i', 'l', false},  // "Road Klt"
        {"DejaVu Sans", "Bold", 16.0f, 'i', 'm', true},
        {"DejaVu Sans", "Bold", 16.0f, 'o', 'o', false},
        {"DejaVu Serif", "Bold", 16.0f, 'i', 'l', true},
        {"DejaVu Sans Mono", "Bold", 16.0f, 'i', 'l', true},
        {"DejaVu Sans", "Book", 32.0f, 'i', 'l', true},
        {"DejaVu Sans", "Book", 10.5f, 'i', 'l', true},   // the gap row holds a third of the stem's ink
        {"DejaVu Sans", "Book", 10.5f, 'l', 'i', true},
        {"DejaVu Sans", "Bold", 10.5f, 'i', 'l', false},  // the gap row holds four fifths
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw6::test::drawsApart(juce::Font(c.face, c.style, c.size), c.a, c.b), c.apart)
            << c.face << " " << c.style << " " << c.size << " " << static_cast<char>(c.a) << static_cast<char>(c.b);
}

// Every title and label tells "i" from "l" ("Analyzlng sample dynamlcs" in
// an unfitted bold sans at 16 px), in its style's size, weight and tracking,
// and in the one default typeface.
TEST(TextStyles, EveryNamedStyleTellsIFromL) {
    for (const tw6::ui::TypeSpec& style : tw6::ui::widgets::kNamedStyles) {
        const juce::Font f = tw6::ui::widgets::designFont(style);
        // The name of the typeface actually loaded, so that a failure tells which font was drawn;
        // the font's own typeface name, checked below, is just the default sans-serif name it was
        // asked for.
        const std::string name = f.getTypefacePtr()->getName().toStdString() + " " + std::to_string(style.size);
        EXPECT_TRUE(tw6::test::drawsApart(f, 'i', 'l')) << name;
        EXPECT_EQ(f.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << name;
    }
}

TEST(TextStyles, FullWidthPlusIsDrawnAndMeasuredAsPlus) {
    const juce::String fullWidth = juce::String::charToString(static_cast<juce::juce_wchar>(0xFF0B));
    // The full-width sign is swapped for a plain "+" and the rest of the text is kept.
    EXPECT_EQ(tw6::ui::widgets::displayText(fullWidth + "1"), "+1");
    const juce::Font f = tw6::ui::widgets::designFont(tw6::ui::type::body);
    // Measuring makes the same swap as drawing; otherwise the measured width would not fit the
    // text shown.
    EXPECT_FLOAT_EQ(tw6::ui::widgets::textWidth(f, fullWidth), tw6::ui::widgets::textWidth(f, "+"));
    EXPECT_EQ(tw6::ui::widgets::textWidth(f, ""), 0.0f);
}

}  // namespace
