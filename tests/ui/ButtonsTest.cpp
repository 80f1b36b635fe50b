/*
 * Checks how the text button and the icon button turn a state of four flags into colours, outlines
 * and opacity, and how their widths, corners and icon shapes are worked out. Looks, layouts and
 * paths come from free functions whose results are compared directly with expected values.
 * Painting is checked by drawing a button into an image and sampling single pixels, either through
 * paintState with a chosen state or through a snapshot that uses the button's own state. Expected
 * colours are looked up with colourOf, so they follow the current palette instead of fixed values.
 */
#include "ui/kit/T6Button.h"
#include "ui/kit/VectorIcons.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Tok;
using tw6::ui::colourOf;

TEST(Buttons, TextButtonColoursByVariantAndState) {
    struct Case {
        const char* name;
        std::int32_t variant;
        VisualState state;
        juce::Colour fill, outline, text;
    };
    const juce::Colour accent = colourOf(Tok::accent);
    // The flags of a state are, in order, hover, pressed, active and disabled. For Standard,
    // active beats hover and pressed alone changes nothing; Primary ignores active, and hover
    // alone leaves it as it is. A disabled state keeps the colours of its other flags, because
    // dimming is done by opacity when the button is painted.
    const Case cases[] = {
        {"standard", T6Button::Standard, {}, colourOf(Tok::card), colourOf(Tok::edge), colourOf(Tok::text)},
        {"standard hover", T6Button::Standard, {true, false, false, false}, colourOf(Tok::card), colourOf(Tok::edgeStrong), colourOf(Tok::textStrong)},
        {"standard pressed only", T6Button::Standard, {false, true, false, false}, colourOf(Tok::card), colourOf(Tok::edge), colourOf(Tok::text)},
        {"standard active", T6Button::Standard, {false, false, true, false}, colourOf(Tok::accentWash), accent, accent},
        {"standard active wins over hover", T6Button::Standard, {true, true, true, false}, colourOf(Tok::accentWash), accent, accent},
        {"standard disabled keeps colours", T6Button::Standard, {true, false, false, true}, colourOf(Tok::card), colourOf(Tok::edgeStrong), colourOf(Tok::textStrong)},
        {"primary", T6Button::Primary, {}, accent, accent, colourOf(Tok::onAccent)},
        {"primary hover", T6Button::Primary, {true, false, false, false}, accent, accent, colourOf(Tok::onAccent)},
        {"primary pressed", T6Button::Primary, {true, true, false, false}, accent.withAlpha(static_cast<juce::uint8>(217)), accent, colourOf(Tok::onAccent)},
        {"primary active ignored", T6Button::Primary, {false, false, true, false}, accent, accent, colourOf(Tok::onAccent)},
    };
    for (const Case& c : cases) {
        const ButtonLook look = buttonLook(c.variant, c.state);
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.outline, c.outline) << c.name;
        EXPECT_EQ(look.text, c.text) << c.name;
    }
}

TEST(Buttons, NaturalWidthIsLabelPlusPadding) {
    T6Button b("Save");
    // The label is measured in the font the button uses by default, so only the padding is left to
    // check.
    const float label = textWidth(designFont(tw6::ui::logic::IconLabel::kLabelType), "Save");
    EXPECT_EQ(b.naturalWidth(), static_cast<int>(std::ceil(label + 28.0f)));
    // The padding counts on both sides, so 20.5 adds 41 to the label. The sum is rounded up once,
    // after adding, so that a fractional width never cuts the label.
    b.padX = 20.5;
    EXPECT_EQ(b.naturalWidth(), static_cast<int>(std::ceil(label + 41.0f)));
    b.labelType = tw6::ui::type::body;
    EXPECT_TRUE(b.labelFont() == designFont(tw6::ui::type::body));
    // The width follows labelType as well as padX, both changed after construction, so a width
    // kept from an earlier call would fail here.
    EXPECT_EQ(b.naturalWidth(), static_cast<int>(std::ceil(textWidth(designFont(tw6::ui::type::body), "Save") + 41.0f)));
    T6Button empty("");
    // With no text only the default padding is left, 14 on each side.
    EXPECT_EQ(empty.naturalWidth(), 28);
}

TEST(Buttons, CornerIsHalfTheHeightAtMostRadiusM) {
    // The corner is min(h / 2, 10): 19 gives 9.5, 20 just reaches the limit and 30 stays at 10.
    const std::pair<float, float> cases[] = {{10, 5}, {19, 9.5f}, {20, 10}, {30, 10}};
    for (const auto& [h, corner] : cases) EXPECT_FLOAT_EQ(controlCornerFor(h), corner) << h;
}

TEST(Buttons, DisabledButtonPaintsAtReducedOpacity) {
    T6Button b("Open");
    b.setSize(100, 30);
    const juce::Image on = tw6::test::paintToImage(b);
    juce::Component parent;
    // The parent does not own b. It is declared later and so destroyed first, while b still
    // exists.
    parent.addAndMakeVisible(b);
    parent.setEnabled(false);  // a disabled parent dims every button inside it
    const juce::Image off = tw6::test::paintToImage(b);
    // This point lies below the outline and above the label, so it shows the plain fill.
    const juce::Colour a = on.getPixelAt(50, 3);
    const juce::Colour d = off.getPixelAt(50, 3);
    EXPECT_EQ(a.getAlpha(), 255);
    // 89 of 255 is an opacity of about 0.35, applied to a fill that is opaque when enabled.
    EXPECT_NEAR(d.getAlpha(), 89, 2);
    EXPECT_TRUE(tw6::test::near(a, colourOf(Tok::card)));
}

TEST(Buttons, PressedPrimaryFillAlpha) {
    T6Button b("Apply");
    b.variant = T6Button::Primary;
    b.setSize(100, 30);
    // The image starts fully clear, so a pixel's alpha after painting is the alpha of what was
    // drawn there.
    juce::Image img(juce::Image::ARGB, 100, 30, true);
    {
        // The Graphics lives in its own scope so that it is finished with the image before the
        // pixels are read.
        juce::Graphics g(img);
        b.paintState(g, {true, true, false, false});
    }
    // 217 of 255 is about 0.85, the same pressed alpha that buttonLook gives.
    EXPECT_NEAR(img.getPixelAt(8, 15).getAlpha(), 217, 1);  // inside the fill, left of the label
    EXPECT_EQ(img.getPixelAt(50, 0).getAlpha(), 255);       // the outline stays opaque
}

TEST(Buttons, IconButtonLayout) {
    // The icon takes a square as wide as the button is high. A label box follows it only when a
    // label is asked for, and otherwise stays empty.
    const IconButtonLayout bare = iconButtonLayout(28, 28, false);
    EXPECT_EQ(bare.iconArea, juce::Rectangle<float>(0, 0, 28, 28));
    EXPECT_TRUE(bare.labelBox.isEmpty());
    const IconButtonLayout labelled = iconButtonLayout(120, 30, true);
    EXPECT_EQ(labelled.iconArea, juce::Rectangle<float>(0, 0, 30, 30));
    // The gap to the right of the label is 0.27 of the height, rounded to the nearest pixel. 8.1
    // going down to 8 and 13.5 going up to 14 together rule out always rounding up or always
    // cutting off.
    EXPECT_EQ(labelled.labelBox, juce::Rectangle<float>(30, 0, 120 - 30 - 8, 30));  // round(8.1) = 8
    EXPECT_EQ(iconButtonLayout(100, 50, true).labelBox.getWidth(), 100 - 50 - 14);  // round(13.5) = 14
}

TEST(Buttons, IconDrawings) {
    const juce::Rectangle<float> area(0, 0, 30, 30);
    const std::int32_t drawn[] = {T6IconButton::ZoomIn, T6IconButton::ZoomOut, T6IconButton::Play, T6IconButton::Stop,
                                  T6IconButton::Undo,   T6IconButton::Redo,    T6IconButton::Close, T6IconButton::Plus,
                                  T6IconButton::Minus,  T6IconButton::Sliders};
    for (std::int32_t icon : drawn) {
        const juce::Path p = iconPath(icon, area);
        EXPECT_FALSE(p.isEmpty()) << icon;
        // A path that left its area could be clipped at the button's edge.
        EXPECT_TRUE(area.contains(p.getBounds())) << icon;
    }
    // A number that is none of the icons drawn above gives an empty path.
    EXPECT_TRUE(iconPath(2, area).isEmpty());
    // Play and Stop fill the centred square of 0.42 m.
    const auto stop = iconPath(T6IconButton::Stop, area).getBounds();
    // For a side m of 30 the square measures 0.42 * 30 = 12.6, and centring it leaves (30 - 12.6)
    // / 2 = 8.7 on each side.
    EXPECT_NEAR(stop.getX(), 8.7f, 1e-4);
    EXPECT_NEAR(stop.getY(), 8.7f, 1e-4);
    EXPECT_NEAR(stop.getWidth(), 12.6f, 1e-4);
    EXPECT_NEAR(iconPath(T6IconButton::Play, area).getBounds().getWidth(), 12.6f, 1e-4);
    // ZoomIn adds the vertical bar to ZoomOut's lens.
    EXPECT_NE(iconPath(T6IconButton::ZoomIn, area).toString(), iconPath(T6IconButton::ZoomOut, area).toString());
    // Redo is Undo mirrored about the area's centre line.
    const auto undo = iconPath(T6IconButton::Undo, area).getBounds();
    const auto redo = iconPath(T6IconButton::Redo, area).getBounds();
    // Mirroring about x = 15 maps x to 30 - x, so Undo's left edge matches Redo's right edge. Only
    // the bounds are compared, not the outlines.
    EXPECT_NEAR(undo.getX(), 30 - redo.getRight(), 1e-3);
    EXPECT_NEAR(undo.getY(), redo.getY(), 1e-3);
    EXPECT_NEAR(undo.getWidth(), redo.getWidth(), 1e-3);
    // Vector glyphs are drawn at the icon size, about the area's centre.
    EXPECT_EQ(iconPath(T6IconButton::Plus, area).toString(),
              vicon::path(vicon::Glyph::Plus, area, T6IconButton::kIconSize).toString());
}

TEST(Buttons, IconButtonFrameFollowsState) {
    T6IconButton b("Undo", T6IconButton::Undo);
    b.setSize(28, 28);
    struct Case {
        VisualState state;
        Tok outline;
    };
    // The last row sets hover and active together to show that the accent outline wins. The fill
    // stays card in every row, unlike the text button, whose active fill is accentWash.
    const Case cases[] = {
        {{}, Tok::edge},
        {{true, false, false, false}, Tok::edgeStrong},
        {{true, false, true, false}, Tok::accent},
    };
    for (const Case& c : cases) {
        juce::Image img(juce::Image::ARGB, 28, 28, true);
        {
            juce::Graphics g(img);
            b.paintState(g, c.state);
        }
        // The middle of the top row lies on the outline, away from the rounded corners; its
        // tolerance is wider than the fill's to allow for antialiasing. The second point lies just
        // inside the left edge, beside the icon.
        EXPECT_TRUE(tw6::test::near(img.getPixelAt(14, 0), colourOf(c.outline), 6)) << static_cast<int>(c.outline);
        EXPECT_TRUE(tw6::test::near(img.getPixelAt(3, 14), colourOf(Tok::card), 3));
    }
}

TEST(Buttons, ClicksAndTogglesStayTheToolkits) {
    T6Button b("Loop");
    b.setClickingTogglesState(true);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    // triggerClick only posts the click, so neither the count nor the toggle state changes until
    // the message loop has run.
    b.triggerClick();
    tw6::test::pumpMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.getToggleState());
    EXPECT_EQ(b.getButtonText(), "Loop");
}

}  // namespace
