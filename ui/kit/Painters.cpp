/*
 * Works out and draws a card surface and a panel halo in theme colours. The halo has two halves:
 * panelGlowRings computes rectangles, radii and colours as plain data, and paintPanelGlow only
 * strokes them, so the rings can be examined without a Graphics. Ring alphas go through
 * withAlphaScaled.
 */
#include "ui/kit/Painters.h"

#include "ui/kit/VisualState.h"

#include <algorithm>
#include <cmath>

namespace tw6::ui::widgets {

namespace {
constexpr float kGlowB = 0.18f;  // inner ring's share of glowB's alpha, falling to 0 outward
constexpr float kGlowA = 0.22f;  // the same for glowA
}  // namespace

float controlCornerFor(float height) { return controlCorner(height, static_cast<float>(Theme::instance().radiusM)); }

juce::Colour withAlphaScaled(juce::Colour c, float k) {
    const float a = c.getFloatAlpha() * k;
    const juce::uint8 byte = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : static_cast<juce::uint8>(std::lround(a * 255.0f)));
    return c.withAlpha(byte);
}

juce::Rectangle<float> outlineRect(juce::Rectangle<float> r) {
    // A one-pixel stroke is centred on its path, so without the inset half of it would fall
    // outside the filled shape. A 100 by 30 rectangle at 0, 0 becomes 99 by 29 at 0.5, 0.5.
    return {r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f), std::max(r.getHeight() - 1.0f, 0.0f)};
}

void paintCard(juce::Graphics& g, juce::Rectangle<float> bounds, float radius, Tok fill, Tok /*edge*/) {
    g.setColour(colourOf(fill));
    g.fillRoundedRectangle(bounds, radius);
    g.setColour(colourOf(Tok::edge));
    g.drawRoundedRectangle(outlineRect(bounds), radius, 1.0f);
}

std::vector<GlowRing> panelGlowRings(juce::Rectangle<float> b, float radius) {
    const juce::Colour a = colourOf(Tok::glowA);
    const juce::Colour bCol = colourOf(Tok::glowB);
    std::vector<GlowRing> rings;
    if (a.getAlpha() == 0 && bCol.getAlpha() == 0) return rings;
    for (int i = 0; i < kGlowRings; ++i) {
        // Offsets run from 0.5 to 5.5 in steps of 1, so the one-pixel strokes lie side by side,
        // the first just outside the panel's edge.
        const float e = static_cast<float>(i) + 0.5f;
        // Runs from 6/6 down to 1/6: an opaque glowB gives alpha 46 in the innermost ring and 8 in
        // the outermost.
        const float share = static_cast<float>(kGlowRings - i) / static_cast<float>(kGlowRings);
        GlowRing ring;
        ring.rect = {b.getX() - e, b.getY() - e, std::max(b.getWidth() + 2 * e, 0.0f), std::max(b.getHeight() + 2 * e, 0.0f)};
        ring.radius = radius + e;
        ring.from = withAlphaScaled(bCol, kGlowB * share);
        ring.to = withAlphaScaled(a, kGlowA * share);
        rings.push_back(ring);
    }
    return rings;
}

void paintPanelGlow(juce::Graphics& g, juce::Rectangle<float> bounds, float radius) {
    for (const GlowRing& ring : panelGlowRings(bounds, radius)) {
        g.setGradientFill(juce::ColourGradient(ring.from, ring.rect.getTopLeft(), ring.to, ring.rect.getBottomRight(), false));
        g.drawRoundedRectangle(ring.rect, ring.radius, 1.0f);
    }
}

}  // namespace tw6::ui::widgets
