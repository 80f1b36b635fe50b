// The clip editor's overview strip: the whole sample with the view window
// over it; a press moves the window there, a drag pans it and the wheel
// zooms it.
#include "ui/editor/clip/SampleEditor.h"

#include <algorithm>
#include <cmath>

#include "ui/editor/clip/PanCursor.h"
#include "ui/editor/clip/SampleEditorPaint.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

using clippaint::physicalScale;
using clippaint::snapPx;
using clippaint::withAlphaByte;

}  // namespace

SampleEditor::Overview::Overview(SampleEditor& panel) : owner(&panel) {}

// The cursor is set on each move, whatever part of the strip the pointer is over, because a press
// and a drag work the same way everywhere here.
void SampleEditor::Overview::mouseMove(const juce::MouseEvent&) {
    setMouseCursor(kPanCursor);
}

void SampleEditor::Overview::mouseDown(const juce::MouseEvent& e) {
    // Keyboard focus goes to the panel, since the strip itself handles no keys.
    owner->grabKeyboardFocus();
    const auto requested =
        logic::overviewPressView(static_cast<double>(e.getPosition().x), owner->view(), owner->totalFrames, getWidth());
    if (!(requested == owner->view())) owner->setView(requested.start, requested.length);
    // Read back from the owner after setView, not taken from the request, so a drag that follows
    // starts from the position the view really has.
    pressViewStart = owner->viewStart;
}

void SampleEditor::Overview::mouseDrag(const juce::MouseEvent& e) {
    // The pointer's whole distance since the press is applied to the view start saved then.
    // Rounding in single drag events therefore does not add up.
    const auto requested = logic::overviewDragView(pressViewStart, e.position.x - e.mouseDownPosition.x, owner->view(),
                                                   owner->totalFrames, getWidth());
    owner->setView(requested.start, requested.length);
}

void SampleEditor::Overview::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const auto requested =
        logic::overviewWheelView(e.position.x, wheel.deltaY, owner->view(), owner->totalFrames, getWidth());
    owner->setView(requested.start, requested.length);
}

// Draws in layers: the columns first, then a veil over what lies outside the view window, then the
// window's frame and the outline. The veil dims what is already there, so it has to follow the
// columns.
void SampleEditor::Overview::paint(juce::Graphics& g) {
    const int W = getWidth();
    const int H = getHeight();
    if (W < 1 || H < 1) return;
    const float fw = static_cast<float>(W);
    const float fh = static_cast<float>(H);
    const float radius = std::min(fh / 2.0f, static_cast<float>(Theme::instance().radiusM));
    juce::Path clipShape;
    clipShape.addRoundedRectangle(0.0f, 0.0f, fw, fh, radius);
    // Everything after this is cut to the rounded shape, so columns and veil need no corner
    // handling of their own.
    g.reduceClipRegion(clipShape);
    g.setColour(colourOf(Tok::waveBg));
    g.fillRect(getLocalBounds());

    const auto& e = owner->edit;
    const auto src = owner->source();
    // Decibels to a linear factor: 0 dB gives 1.0, -20 dB gives 0.1.
    double gd = std::pow(10.0, e.gainDb / 20.0);
    if (e.normalize) {
        float peak = 0.0f;
        double rms = 0.0;
        // The gain for a normalized edit depends on the region's peak, so the levels are measured
        // first. The call also delivers the rms, which is not needed here.
        logic::regionLevels(e, src, peak, rms);
        gd = logic::effectiveGain(e, peak);
    }
    const float scale = physicalScale(g);
    // At least 1, so an empty sample does not cause a division by zero below.
    const double t = static_cast<double>(std::max<std::int64_t>(owner->totalFrames, 1));
    const juce::Colour accent = owner->accentColour();
    for (int px = 0; px < W; ++px) {
        // First frame of the column. With 200 columns over 44100 frames, column 50 starts at frame
        // 11025. This one frame decides whether the whole column counts as inside the region.
        const std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(px) / W * t));
        const float m = logic::overviewColumnLevel(px, W, e, src, owner->dcOffset);
        const bool inside = a >= e.start && a < e.end;
        const double gain = inside ? gd : 1.0;
        // A full-scale column fills 84% of the height, and louder ones are held there. In a strip
        // 40 high, level 0.5 with gain 2 reaches 1.0 and so 16.8 to either side of the middle.
        const float half = 0.42f * fh * std::clamp(static_cast<float>(m * gain), 0.0f, 1.0f);
        const float top = fh / 2.0f - half;
        const float bottom = fh / 2.0f + half;
        // Neighbouring columns compute their common edge from the same number, so they meet
        // without gap or overlap. At scale 1.5, column 1 runs from 1.33 to 2.
        const float x0 = snapPx(static_cast<float>(px), scale);
        const float x1 = snapPx(static_cast<float>(px + 1), scale);
        // At scales below 1 both edges can round to the same device pixel, and such a column has
        // no width to draw.
        if (x1 <= x0) continue;
        const int alpha = inside ? 255 : static_cast<int>(std::lround(0.3 * 255));
        // The topmost unit is drawn at full strength and the rest at 85%. A column less than one
        // unit high is all cap.
        const float cap = std::clamp(bottom - top, 0.0f, 1.0f);
        g.setColour(withAlphaByte(accent, static_cast<int>(std::lround(alpha / 255.0 * 0.85 * 255.0))));
        g.fillRect(juce::Rectangle<float>(x0, top + cap, x1 - x0, bottom - top - cap));
        g.setColour(withAlphaByte(accent, alpha));
        g.fillRect(juce::Rectangle<float>(x0, top, x1 - x0, cap));
    }

    const float vx = static_cast<float>(owner->viewStart / t * W);
    // Deep zoom would make the window too thin to see, so it keeps a width of 4. Near the right
    // end it may then reach past the strip, which is why the veil there is tested before it is
    // drawn.
    const float vw = std::max(static_cast<float>(owner->viewLength / t * W), 4.0f);
    g.setColour(withAlphaByte(colourOf(Tok::waveBg), 0x73));
    if (vx > 0.0f) g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, vx, fh));
    if (vx + vw < fw) g.fillRect(juce::Rectangle<float>(vx + vw, 0.0f, fw - vx - vw, fh));
    // No frame is drawn when the window covers the whole strip.
    if (!(vx <= 0.0f && vx + vw >= fw)) {
        g.setColour(colourOf(Tok::thumb));
        const float r = std::min({vw / 2.0f, (fh - 2.0f) / 2.0f, static_cast<float>(Theme::instance().radiusXs)});
        g.drawRoundedRectangle(vx, 1.0f, vw, fh - 2.0f, r, 1.0f);
    }
    g.setColour(colourOf(Tok::edge));
    // The half-unit inset keeps the one-unit stroke inside the clip.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(W - 1, 0)), static_cast<float>(std::max(H - 1, 0)),
                           radius, 1.0f);
}

}  // namespace tw6::ui::zovedit
