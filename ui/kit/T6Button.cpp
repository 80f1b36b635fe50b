/*
 * Paints text and icon buttons from a VisualState. Each paintButton packs the flags from
 * juce::Button, the active flag and the enabled state into one and hands it to paintState, which
 * can also be called directly to draw a given state. Colours, layout and icon shapes come from
 * free functions that need no Graphics: buttonLook for text buttons, iconButtonLayout and then
 * iconPath for icon buttons. Icons are closed outlines in button coordinates, so a single fillPath
 * draws any of them.
 */
#include "ui/kit/T6Button.h"

#include "ui/kit/Painters.h"
#include "ui/kit/VectorIcons.h"

#include <cmath>

namespace tw6::ui::widgets {

namespace {

constexpr float kPressedPrimaryAlpha = 0.85f;  // a pressed primary button's fill dims a little
constexpr float kZoomStroke = 1.4f;

juce::Colour scaledAlphaTiesEven(juce::Colour c, float k) {
    // Halves go to the even neighbour under the default rounding mode, unlike withAlphaScaled,
    // whose lround takes them away from zero: alpha 5 at 0.5 gives 2 here, not 3.
    const double a = std::nearbyint(static_cast<double>(c.getAlpha()) * k);  // ties to even
    return c.withAlpha(static_cast<juce::uint8>(std::min(a, 255.0)));
}

// Builds a magnifier whose lens sits up and left of c to leave room for the handle. With m = 100
// and c at 50, 50 the lens has radius 18 around 44, 44, and the handle runs from about 56.7 to
// 70.7 on both axes.
juce::Path zoomPath(bool zoomIn, float m, juce::Point<float> c) {
    const float r = 0.18f * m;
    const juce::Point<float> p = c - juce::Point<float>(0.06f * m, 0.06f * m);
    juce::Path lines;
    lines.addEllipse(p.x - r, p.y - r, 2 * r, 2 * r);
    // 0.7071 is the sine and cosine of 45 degrees, which puts the handle's start on the lens's
    // rim.
    const juce::Point<float> h0 = p + juce::Point<float>(0.7071f * r, 0.7071f * r);
    lines.startNewSubPath(h0);
    lines.lineTo(h0 + juce::Point<float>(0.14f * m, 0.14f * m));
    lines.startNewSubPath(p.x - 0.56f * r, p.y);
    lines.lineTo(p.x + 0.56f * r, p.y);
    if (zoomIn) {
        lines.startNewSubPath(p.x, p.y - 0.56f * r);
        lines.lineTo(p.x, p.y + 0.56f * r);
    }
    juce::Path out;
    // The strokes become an outline because callers fill the result. Their width stays 1.4
    // whatever m is, while the shape scales with it.
    juce::PathStrokeType(kZoomStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath(out, lines);
    return out;
}

// Draws the undo arrow in a unit square mapped to a centred box of side s. Redo is the same shape
// mirrored.
juce::Path undoPath(bool redo, float aw, float ah, float m) {
    const float s = 0.56f * m;
    const float x0 = (aw - s) / 2;
    const float y0 = (ah - s) / 2;
    auto map = [&](double u, double v) {
        return juce::Point<float>(x0 + s * static_cast<float>(u), y0 + s * static_cast<float>(v));
    };
    const double pi = juce::MathConstants<double>::pi;
    const double end = 5.0 * pi / 4.0;
    juce::Path arc;
    bool first = true;
    // Theta is 0 at the top and grows clockwise, so the arc runs 270 degrees from upper left, over
    // the top and down the right side, to lower left.
    for (double theta = -pi / 4.0; theta < end; theta += 0.05) {
        const auto pt = map(0.5 + 0.415 * std::sin(theta), 0.5 - 0.415 * std::cos(theta));
        if (first) arc.startNewSubPath(pt); else arc.lineTo(pt);
        first = false;
    }
    // Steps of 0.05 do not land on the end angle (the last is 4.70 of about 4.712 radians), so the
    // exact end point is added here.
    arc.lineTo(map(0.5 + 0.415 * std::sin(end), 0.5 - 0.415 * std::cos(end)));
    juce::Path out;
    juce::PathStrokeType(0.17f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath(out, arc);
    juce::Path head;
    // The middle of the slanted side, 0.2, 0.22, lies almost on the arc's start at about 0.207,
    // 0.207, which joins the head to the arc.
    head.addTriangle(map(0, 0.02), map(0.4, 0.42), map(0, 0.42));
    out.addPath(head.createPathWithRoundedCorners(0.045f * s));
    // The head overlaps the arc's stroke; even-odd filling would leave that overlap empty.
    out.setUsingNonZeroWinding(true);
    // Mirrors about the vertical centre line, x becoming aw - x, so the icon stays centred.
    if (redo) out.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f, aw / 2, 0.0f));
    return out;
}

}  // namespace

// The order of the tests sets the priority. A primary button ignores active and hover; for other
// variants active beats hover, and pressed changes nothing.
ButtonLook buttonLook(std::int32_t variant, const VisualState& s) {
    if (variant == T6Button::Primary) {
        const juce::Colour accent = colourOf(Tok::accent);
        // Only the fill dims when pressed, an opaque accent going from alpha 255 to 217; the
        // outline keeps the full accent.
        return {s.pressed ? scaledAlphaTiesEven(accent, kPressedPrimaryAlpha) : accent, accent, colourOf(Tok::onAccent)};
    }
    if (s.active) return {colourOf(Tok::accentWash), colourOf(Tok::accent), colourOf(Tok::accent)};
    if (s.hover) return {colourOf(Tok::card), colourOf(Tok::edgeStrong), colourOf(Tok::textStrong)};
    return {colourOf(Tok::card), colourOf(Tok::edge), colourOf(Tok::text)};
}

void T6Button::paintButton(juce::Graphics& g, bool highlighted, bool down) {
    paintState(g, {highlighted, down, active, !isEnabled()});
}

juce::Font T6Button::labelFont() const { return designFont(labelType.value_or(logic::IconLabel::kLabelType)); }

int T6Button::naturalWidth() const {
    // Rounded up so that a fraction of a pixel is not lost: text 50.2 wide with the default
    // padding gives 78.2, hence 79.
    return static_cast<int>(std::ceil(static_cast<double>(textWidth(labelFont(), getButtonText())) + padX + padX));
}

void T6Button::paintState(juce::Graphics& g, const VisualState& state) {
    // A named local, so the frame lasts until the whole button is painted.
    const PaintFrame frame(g, state);
    const auto b = getLocalBounds().toFloat();
    const float c = controlCorner(b.getHeight(), static_cast<float>(Theme::instance().radiusM));
    const ButtonLook look = buttonLook(variant, state);
    if (look.fill.getAlpha() != 0) {
        g.setColour(look.fill);
        g.fillRoundedRectangle(b, c);
    }
    g.setColour(look.outline);
    g.drawRoundedRectangle(outlineRect(b), c, 1.0f);
    g.setColour(look.text);
    g.setFont(labelFont());
    g.drawText(displayText(getButtonText()), b, juce::Justification::centred, false);
}

IconButtonLayout iconButtonLayout(float w, float h, bool hasLabel) {
    IconButtonLayout layout;
    layout.iconArea = hasLabel ? juce::Rectangle<float>(0, 0, h, h) : juce::Rectangle<float>(0, 0, w, h);
    if (hasLabel) {
        // Adding 0.5 and truncating rounds the right-hand gap to whole pixels. At h = 30 it is 8,
        // so a button 100 wide has a label box from 30 to 92.
        const float gap = static_cast<float>(static_cast<int>(0.27f * h + 0.5f));
        layout.labelBox = {h, 0, w - h - gap, h};
    }
    return layout;
}

// The shapes built here use the area's size but not its position, so the area must start at 0, 0,
// as both areas from iconButtonLayout do.
juce::Path iconPath(std::int32_t icon, juce::Rectangle<float> area) {
    const float aw = area.getWidth();
    const float ah = area.getHeight();
    const float m = std::min(aw, ah);
    const juce::Point<float> c(aw / 2, ah / 2);
    const float q = 0.42f * m;
    // Box for play and stop, centred in the area: in a 40 by 40 area it is 16.8 wide and starts at
    // 11.6.
    const juce::Rectangle<float> square((aw - q) / 2, (ah - q) / 2, q, q);
    juce::Path p;
    switch (icon) {
        case T6IconButton::ZoomIn: return zoomPath(true, m, c);
        case T6IconButton::ZoomOut: return zoomPath(false, m, c);
        case T6IconButton::Play:
            p.addTriangle(square.getX(), square.getY(), square.getX() + q, square.getY() + q / 2, square.getX(), square.getY() + q);
            return p;
        case T6IconButton::Stop: p.addRoundedRectangle(square, 0.04f * m); return p;
        case T6IconButton::Undo: return undoPath(false, aw, ah, m);
        case T6IconButton::Redo: return undoPath(true, aw, ah, m);
        case T6IconButton::Close: return vicon::path(vicon::Glyph::Close, area, T6IconButton::kIconSize);
        case T6IconButton::Plus: return vicon::path(vicon::Glyph::Plus, area, T6IconButton::kIconSize);
        case T6IconButton::Minus: return vicon::path(vicon::Glyph::Minus, area, T6IconButton::kIconSize);
        case T6IconButton::Sliders: return vicon::path(vicon::Glyph::Sliders, area, T6IconButton::kIconSize);
        default: return p;
    }
}

void T6IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down) {
    paintState(g, {highlighted, down, active, !isEnabled()});
}

void T6IconButton::paintState(juce::Graphics& g, const VisualState& state) {
    const PaintFrame frame(g, state);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const IconButtonLayout layout = iconButtonLayout(w, h, label.isNotEmpty());
    const juce::Colour glyph = colourOf(state.hover ? Tok::textStrong : Tok::text);
    const float c = controlCorner(h, static_cast<float>(Theme::instance().radiusM));
    g.setColour(colourOf(Tok::card));
    g.fillRoundedRectangle(0, 0, w, h, c);
    // Active outranks hover for the outline, while the glyph follows hover alone: an active button
    // under the pointer has an accent outline and a textStrong glyph.
    g.setColour(colourOf(state.active ? Tok::accent : (state.hover ? Tok::edgeStrong : Tok::edge)));
    g.drawRoundedRectangle(outlineRect({0, 0, w, h}), c, 1.0f);
    g.setColour(glyph);
    const juce::Path p = iconPath(icon, layout.iconArea);
    if (!p.isEmpty()) g.fillPath(p);
    if (label.isNotEmpty()) {
        g.setColour(glyph);
        g.setFont(designFont(labelType));
        g.drawText(displayText(label), layout.labelBox, juce::Justification::centredLeft, false);
    }
}

}  // namespace tw6::ui::widgets
