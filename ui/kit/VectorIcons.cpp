/*
 * Builds each glyph as a closed outline that a single fill can paint. Positions are offsets from
 * the rectangle's centre and lengths are fractions of the size, so the rectangle's own width and
 * height do not limit the glyph. Only stroke thickness has a floor.
 */
#include "ui/kit/VectorIcons.h"

#include <algorithm>

namespace tw6::ui::widgets::vicon {

namespace {

juce::Rectangle<float> plusBar(float cx, float cy, float s, float t, bool vertical) {
    return vertical ? juce::Rectangle<float>(cx - t / 2, cy - 0.26f * s, t, 0.52f * s)
                    : juce::Rectangle<float>(cx - 0.26f * s, cy - t / 2, 0.52f * s, t);
}

}  // namespace

juce::Path path(Glyph g, juce::Rectangle<float> r, float s) {
    const float cx = r.getCentreX();
    const float cy = r.getCentreY();
    juce::Path p;
    // Bars and knobs overlap; with even-odd filling, the places where two shapes cross would come
    // out as holes.
    p.setUsingNonZeroWinding(true);
    switch (g) {
        case Glyph::Close: {
            const float a = 0.28f * s;
            juce::Path lines;
            lines.startNewSubPath(cx - a, cy - a);
            lines.lineTo(cx + a, cy + a);
            lines.startNewSubPath(cx + a, cy - a);
            lines.lineTo(cx - a, cy + a);
            // At size 10 the stroke would be 1.0, so the floor of 1.2 applies; from size 12
            // upwards it grows with the glyph.
            juce::PathStrokeType(std::max(0.1f * s, kMinStroke), juce::PathStrokeType::mitered, juce::PathStrokeType::rounded)
                .createStrokedPath(p, lines);
            p.setUsingNonZeroWinding(true);
            return p;
        }
        case Glyph::Plus:
        case Glyph::Minus: {
            const float t = std::max(0.1f * s, kMinStroke);
            p.addRoundedRectangle(plusBar(cx, cy, s, t, false), 0.3f * t);
            if (g == Glyph::Plus) p.addRoundedRectangle(plusBar(cx, cy, s, t, true), 0.3f * t);
            return p;
        }
        case Glyph::Sliders: {
            const float t = std::max(0.07f * s, kMinSlidersStroke);
            const float len = 0.72f * s;
            const float x0 = cx - 0.36f * s;
            const float ys[3] = {cy - 0.22f * s, cy, cy + 0.22f * s};
            const float knobs[3] = {0.28f, 0.70f, 0.46f};
            const float kr = 0.09f * s;
            for (int i = 0; i < 3; ++i) {
                p.addRoundedRectangle(x0, ys[i] - t / 2, len, t, t / 2);
                // Knobs sit at a fraction of the track: at size 100 the first is 0.28 * 72 = 20.16
                // from the left end.
                const float kx = x0 + knobs[i] * len;
                p.addEllipse(kx - kr, ys[i] - kr, 2 * kr, 2 * kr);
            }
            return p;
        }
    }
    return p;
}

}  // namespace tw6::ui::widgets::vicon
