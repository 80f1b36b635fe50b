// The clip editor's waveform view: its hit zones with the trims, fades, pans
// and zooms they start, and the painting of the lanes, the ruler, the fade
// curves and the trim edges.
#include "ui/editor/clip/SampleEditor.h"

#include <algorithm>
#include <cmath>

#include "ui/editor/clip/PanCursor.h"
#include "ui/editor/clip/SampleEditorPaint.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

using clippaint::physicalScale;
using clippaint::snapPx;
using clippaint::utf8;
using clippaint::withAlphaByte;

}  // namespace

SampleEditor::Wave::Wave(SampleEditor& panel) : owner(panel) {}

// Tests against the current edit and view, so the zones follow the trim edges and fade tabs as
// these move or the view zooms.
SampleEditor::Wave::Zone SampleEditor::Wave::zoneAt(juce::Point<float> p) const {
    return logic::waveZoneAt(p.x, p.y, getWidth(), owner.edit, owner.deps.rate, owner.view());
}

void SampleEditor::Wave::mouseMove(const juce::MouseEvent& e) {
    const Zone z = zoneAt(e.position);
    // The edges and fade tabs are highlighted from `hoverZone`, so a repaint is needed when the
    // zone changes, but not for every move within it.
    if (z != hoverZone) {
        hoverZone = z;
        repaint();
    }
    // The trim edges and fade tabs, being neither background nor none, share the left-right
    // cursor.
    setMouseCursor(z == Zone::Background ? kPanCursor
                   : z == Zone::None     ? juce::MouseCursor::NormalCursor
                                         : juce::MouseCursor::LeftRightResizeCursor);
}

void SampleEditor::Wave::mouseExit(const juce::MouseEvent&) {
    hoverZone = Zone::None;
    repaint();
}

// Fixes the zone for the whole gesture and saves the state from which it starts: the edit for a
// trim or fade, the view start for a pan.
void SampleEditor::Wave::mouseDown(const juce::MouseEvent& e) {
    owner.grabKeyboardFocus();
    dragZone = zoneAt(e.position);
    // 0 stands for the start edge and 1 for the end edge. A press elsewhere leaves the last chosen
    // edge active.
    if (dragZone == Zone::StartEdge) owner.activeEdge = 0;
    if (dragZone == Zone::EndEdge) owner.activeEdge = 1;
    pressEdit = owner.edit;
    pressViewStart = owner.viewStart;
    repaint();
}

// Pans the view or changes the edit, depending on the zone that was pressed. The pointer may leave
// that zone without changing what the drag does.
void SampleEditor::Wave::mouseDrag(const juce::MouseEvent& e) {
    const int w = getWidth();
    if (dragZone == Zone::Background) {
        const double dx = std::round(e.position.x - e.mouseDownPosition.x);
        // The sample follows the pointer: at 800 wide with 16000 frames in view, dragging 100 to
        // the right moves the start 2000 frames earlier. The offset counts from the press, so
        // steps do not accumulate.
        owner.setView(pressViewStart - dx / std::max(w, 1) * owner.viewLength, owner.viewLength);
        return;
    }
    if (dragZone == Zone::None) return;
    // Shift turns the snap setting round for as long as it is held: it switches snapping off when
    // the setting is on, and on when it is off.
    const bool snapping = owner.snap != e.mods.isShiftDown();
    // The owner's edit is changed in place as a live preview, with no commit until the button is
    // released.
    owner.edit = logic::draggedEdit(owner.edit, dragZone, e.position.x, w, owner.view(), owner.source(), snapping);
    // Comes before the repaint because it renews the offsets that the lanes use.
    owner.refreshReadouts();
    owner.repaintViews();
}

// Turns the previewed drag into one committed change. A pan has nothing to commit, since it
// altered only the view.
void SampleEditor::Wave::mouseUp(const juce::MouseEvent&) {
    const Zone zone = dragZone;
    // Cleared before the repaints below, so the highlight of the dragged handle goes unless the
    // pointer still hovers over it.
    dragZone = Zone::None;
    if (zone == Zone::StartEdge || zone == Zone::EndEdge || zone == Zone::FadeInTab || zone == Zone::FadeOutTab) {
        const logic::SampleEdit dragged = owner.edit;
        // The edit from before the press is put back first, so that commit finds the old state in
        // `edit` and receives the dragged one as the new. Without this the two would be equal.
        owner.edit = pressEdit;
        owner.commit(dragged, zone == Zone::StartEdge || zone == Zone::EndEdge ? "Trim" : "Fade");
        owner.refreshReadouts();
        owner.repaintViews();
    }
    repaint();
}

void SampleEditor::Wave::mouseDoubleClick(const juce::MouseEvent& e) {
    // A double click on an edge, a tab or outside the zones does not change the view.
    if (zoneAt(e.position) == Zone::Background) owner.fitAll();
}

void SampleEditor::Wave::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    // The frame under the pointer is handed over as the anchor for the wheel's change of view.
    const double anchor = logic::xToFrame(e.position.x, owner.view(), getWidth());
    const auto requested = logic::waveWheelView(owner.view(), wheel.deltaX, wheel.deltaY, e.mods.isShiftDown(), anchor);
    owner.setView(requested.start, requested.length);
}

void SampleEditor::Wave::mouseMagnify(const juce::MouseEvent& e, float scale) {
    // The zoom is given the frame under the pointer as its centre.
    owner.zoomBy(scale, logic::xToFrame(e.position.x, owner.view(), getWidth()));
}

// Paints from back to front: region tint, lanes, ruler, fades, edges, playhead, outline. The ruler
// has to precede the fade tabs and the playhead's triangle, which lie on top of its strip.
void SampleEditor::Wave::paint(juce::Graphics& g) {
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0) return;
    const float radius = static_cast<float>(Theme::instance().radiusL);
    juce::Path clipShape;
    clipShape.addRoundedRectangle(getLocalBounds().toFloat(), radius);
    g.reduceClipRegion(clipShape);
    g.fillAll(colourOf(Tok::waveBg));

    const auto& e = owner.edit;
    const auto v = owner.view();
    // Both positions may fall outside the view when it is zoomed in. The clip set above cuts off
    // what sticks out.
    const float xs = static_cast<float>(logic::frameToX(static_cast<double>(e.start), v, w));
    const float xe = static_cast<float>(logic::frameToX(static_cast<double>(e.end), v, w));
    g.setColour(withAlphaByte(owner.accentColour(), 0x0F));
    g.fillRect(juce::Rectangle<float>(xs, 18.0f, xe - xs, static_cast<float>(h - 18)));

    double displayGain = std::pow(10.0, e.gainDb / 20.0);
    // A normalized edit takes its gain from the peak of the region, so the lanes show the level
    // that results and not just the gain setting.
    if (e.normalize) {
        float peak = 0.0f;
        double rms = 0.0;
        logic::regionLevels(e, owner.source(), peak, rms);
        displayGain = logic::effectiveGain(e, peak);
    }
    paintLanes(g, w, h, displayGain);
    paintRuler(g, w);
    paintFades(g, w, h);
    paintEdges(g, w, h);

    // A negative playhead means there is no position to show.
    if (owner.playing && owner.playhead >= 0) {
        const float x = static_cast<float>(logic::frameToX(static_cast<double>(owner.playhead), v, w));
        if (x >= 0.0f && x <= static_cast<float>(w)) {
            g.setColour(colourOf(Tok::textStrong));
            g.fillRect(juce::Rectangle<float>(x - 0.5f, 18.0f, 1.0f, static_cast<float>(h - 18)));
            juce::Path tri;
            // The triangle's tip at 18 touches the top of the line, with its body in the ruler.
            tri.addTriangle(x - 5.0f, 12.0f, x + 5.0f, 12.0f, x, 18.0f);
            g.fillPath(tri);
        }
    }
    g.setColour(colourOf(Tok::edge));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(w - 1, 0)), static_cast<float>(std::max(h - 1, 0)),
                           radius, 1.0f);
}

// Draws a lane per channel, in one of two ways: a line through the single samples when there is
// less than one frame per unit of width, otherwise a column from the lowest to the highest sample.
void SampleEditor::Wave::paintLanes(juce::Graphics& g, int w, int h, double displayGain) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    const auto src = owner.source();
    const std::int64_t total = owner.totalFrames;
    const int rate = owner.deps.rate;
    const int lanes = std::max(owner.deps.channels, 1);
    // Of the 26 units held back, 22 lie above the lanes and 4 below. With h = 226 and two
    // channels, laneH is 100, the centres are at 72 and 172, and a full-scale sample reaches 47
    // from its centre.
    const int laneH = (h - 26) / lanes;
    const float amp = 0.47f * static_cast<float>(laneH);
    const juce::Colour accent = owner.accentColour();
    const float xs = static_cast<float>(logic::frameToX(static_cast<double>(e.start), v, w));
    const float xe = static_cast<float>(logic::frameToX(static_cast<double>(e.end), v, w));
    // At 800 wide, 400 frames in view give 0.5 per unit and so the line; 8000 give 10 and so the
    // columns.
    const bool trace = v.length / w < 1.0;
    // Lays a veil of background colour over what has been drawn outside the region. A side is
    // skipped when the region reaches that end of the view.
    const auto dimOutside = [&](int alpha) {
        g.setColour(withAlphaByte(colourOf(Tok::waveBg), alpha));
        if (xs > 0.0f) g.fillRect(juce::Rectangle<float>(0.0f, 18.0f, xs, static_cast<float>(h - 18)));
        if (xe < static_cast<float>(w))
            g.fillRect(juce::Rectangle<float>(xe, 18.0f, static_cast<float>(w) - xe, static_cast<float>(h - 18)));
    };
    const float scale = physicalScale(g);

    for (int k = 0; k < lanes; ++k) {
        const float centre = (static_cast<float>(k) + 0.5f) * static_cast<float>(laneH) + 22.0f;
        g.setColour(colourOf(Tok::edgeSoft));
        g.fillRect(juce::Rectangle<float>(0.0f, centre, static_cast<float>(w), 1.0f));
        const auto yOf = [&](std::int64_t f, float value) {
            // Fades and gain are applied for display only; the samples stay as they are. The
            // result is limited to full scale so that the line keeps to its lane.
            const double env = logic::displayEnvelope(f, e, displayGain, rate);
            return centre - std::clamp(static_cast<float>(env * value), -1.0f, 1.0f) * amp;
        };
        if (trace) {
            // One more frame on each side lets the line run out through both ends of the view.
            // With a start of 10.5 and a length of 20, frames 9 to 32 are drawn, as far as they
            // exist.
            const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(v.start)) - 1, 0);
            const std::int64_t last =
                std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(v.start + v.length)) + 1, total - 1);
            juce::Path path;
            bool started = false;
            for (std::int64_t f = first; f <= last; ++f) {
                const float x = static_cast<float>(logic::frameToX(static_cast<double>(f), v, w));
                const float y = yOf(f, logic::displaySample(f, k, e, src, owner.dcOffset));
                if (!started)
                    path.startNewSubPath(x, y);
                else
                    path.lineTo(x, y);
                started = true;
            }
            g.setColour(withAlphaByte(accent, 0xD9));
            g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            // Below 0.2 frames per unit, samples are more than 5 units apart, so dots 4 wide stand
            // clear of each other.
            if (v.length / w < 0.2) {
                for (std::int64_t f = first; f <= last; ++f) {
                    const float x = static_cast<float>(logic::frameToX(static_cast<double>(f), v, w));
                    const float y = yOf(f, logic::displaySample(f, k, e, src, owner.dcOffset));
                    g.setColour(f >= e.start && f < e.end ? accent : withAlphaByte(accent, 0x66));
                    g.fillEllipse(x - 2.0f, y - 2.0f, 4.0f, 4.0f);
                }
            }
            dimOutside(0x8C);
        } else {
            for (int p = 0; p < w; ++p) {
                // Column p covers the frames from a up to but not including b. With 8000 frames
                // from 100 across 800 columns, column 3 takes 130 to 139. The next column starts
                // from the same formula as this one's end, so no frame falls between them.
                const std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(p) / w * v.length + v.start));
                std::int64_t b = std::max(
                    a + 1, static_cast<std::int64_t>(std::floor(static_cast<double>(p + 1) / w * v.length + v.start)));
                const std::int64_t a0 = std::max<std::int64_t>(a, 0);
                b = std::min(b, total);
                // Nothing to draw where the column lies wholly before the first or after the last
                // frame.
                if (a0 >= b) continue;
                float lo = 0.0f, hi = 0.0f;
                bool any = false;
                for (std::int64_t f = a0; f < b; ++f) {
                    const float s = logic::displaySample(f, k, e, src, owner.dcOffset);
                    // The first sample sets both limits. Starting from zero would stretch a column
                    // to the centre line even when its samples all lie on one side of it.
                    lo = any ? std::min(lo, s) : s;
                    hi = any ? std::max(hi, s) : s;
                    any = true;
                }
                // The column's first frame decides for all of it, both on which side of the trim
                // edge it falls and how strong the fade is there. Outside the region the sample
                // shows at its own level.
                const bool inside = a >= e.start && a < e.end;
                const double env = inside ? logic::displayEnvelope(a, e, displayGain, rate) : 1.0;
                const float top = static_cast<float>(env * hi);
                const float bottom = static_cast<float>(env * lo);
                const float yTop = centre - std::clamp(top, -1.0f, 1.0f) * amp;
                const float yBottom = centre - std::clamp(bottom, -1.0f, 1.0f) * amp;
                const juce::Colour colour = inside ? accent : withAlphaByte(accent, 0x47);
                const float left = snapPx(static_cast<float>(p), scale);
                const float right = snapPx(static_cast<float>(p + 1), scale);
                // The topmost unit takes the full colour and the remainder 85% of it. A column 0.4
                // high has no remainder.
                const float frac = std::clamp(yBottom - yTop, 0.0f, 1.0f);
                if (yBottom > yTop + frac) {
                    g.setColour(colour.withMultipliedAlpha(0.85f));
                    g.fillRect(juce::Rectangle<float>(left, yTop + frac, right - left, yBottom - yTop - frac));
                }
                if (frac > 0.0f) {
                    g.setColour(colour);
                    g.fillRect(juce::Rectangle<float>(left, yTop, right - left, frac));
                }
                // Uses the values before limiting: a sample of 0.8 with gain 2 gives 1.6 and puts
                // a mark at the top of the lane.
                if (inside && (top > 1.0f || bottom < -1.0f)) {
                    g.setColour(colourOf(Tok::bad));
                    if (top > 1.0f) g.fillRect(juce::Rectangle<float>(left, centre - amp - 2.0f, right - left, 2.0f));
                    if (bottom < -1.0f) g.fillRect(juce::Rectangle<float>(left, centre + amp, right - left, 2.0f));
                }
            }
        }
        if (owner.deps.channels >= 2) {
            g.setColour(colourOf(Tok::textDim));
            g.setFont(widgets::designFont(type::microSm));
            // The first two lanes are L and R; further ones are numbered from 3.
            const juce::String name = k == 0 ? "L" : k == 1 ? "R" : juce::String(k + 1);
            g.drawText(name, juce::Rectangle<int>(6, k * laneH + 24, 20, 12), juce::Justification::centredLeft, true);
        }
    }
    // The columns outside are already drawn faintly, so one lighter veil after the last lane is
    // enough.
    if (!trace) dimOutside(0x73);
}

void SampleEditor::Wave::paintRuler(juce::Graphics& g, int w) {
    g.setColour(colourOf(Tok::card));
    g.fillRect(0, 0, w, 18);
    g.setColour(colourOf(Tok::edge));
    g.fillRect(0, 17, w, 1);
    const auto v = owner.view();
    // Milliseconds per frame. The lower limit of 1 keeps a rate of zero from dividing.
    const double perMs = 1000.0 / std::max(owner.deps.rate, 1);
    const double msStart = v.start * perMs;
    const double msEnd = (v.start + v.length) * perMs;
    // The step is chosen from the milliseconds one unit of width covers, so it follows the zoom.
    // Five minor ticks make up one major step.
    const double major = logic::rulerMajorStep(v.length / w * perMs);
    const double minor = major / 5.0;
    // A step of zero would keep the loop below from advancing. Written as negations, the tests
    // also stop on values that are not numbers.
    if (!(msEnd > msStart) || !(minor > 0.0)) return;
    g.setFont(widgets::designFont(type::microSm));
    // Begins with the tick at or before the left edge: for 103 ms and a minor step of 10, that is
    // 100.
    for (double t = std::floor(msStart / minor) * minor; t <= msEnd; t += minor) {
        const float x = static_cast<float>((t - msStart) / (msEnd - msStart) * w);
        // Repeated adding leaves t slightly off the exact multiple. remainder gives the distance
        // to the nearest one, so with a major step of 50, 99.9999 still counts as 100.
        const bool isMajor = std::fabs(std::remainder(t, major)) < 0.01 * minor;
        if (isMajor) {
            g.setColour(colourOf(Tok::text));
            g.fillRect(juce::Rectangle<float>(x, 8.0f, 1.0f, 9.0f));
            // The label stands 3 to the right of its tick, but not left of 23: a tick at 5 has its
            // label at 23, one at 100 has it at 103.
            g.drawText(utf8(logic::rulerLabel(t, major)),
                       juce::Rectangle<int>(std::max(static_cast<int>(x), 20) + 3, 0, 60, 12),
                       juce::Justification::centredLeft, true);
        } else {
            g.setColour(colourOf(Tok::edgeSoft));
            g.fillRect(juce::Rectangle<float>(x, 13.0f, 1.0f, 4.0f));
        }
    }
}

void SampleEditor::Wave::paintFades(juce::Graphics& g, int w, int h) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    const int rate = owner.deps.rate;
    // Draws one fade between two frames as a line of level over time. Both fades use it, the
    // fade-out with the curve run backwards.
    const auto curve = [&](std::int64_t from, std::int64_t to, bool fadeIn) {
        const double x0 = logic::frameToX(static_cast<double>(from), v, w);
        const double x1 = logic::frameToX(static_cast<double>(to), v, w);
        if (x0 >= x1) return;
        // About one point per unit of width, but 8 at the least so that a short fade keeps its
        // shape, and 200 at the most to limit the work.
        const int n = std::max(std::min(static_cast<int>(x1 - x0), 200), 8);
        juce::Path path;
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double tp = std::clamp(fadeIn ? t : 1.0 - t, 0.0, 1.0);
            const float x = static_cast<float>(x0 + t * (x1 - x0));
            // Level 1 lies at 22 and level 0 at h - 4, the same band that the lanes take up.
            const float y = static_cast<float>(22.0 + (1.0 - logic::fadeCurve(e.fadeShape, tp)) * (h - 26));
            if (i == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        g.setColour(withAlphaByte(colourOf(Tok::text), 0xCC));
        g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };
    const std::int64_t fi = logic::fadeFrames(e.fadeInMs, rate);
    const std::int64_t fo = logic::fadeFrames(e.fadeOutMs, rate);
    // A fade longer than the region is cut at its other end: with start 1000, end 3000 and 4410
    // fade frames, the curve covers 1000 to 3000.
    if (fi >= 1) curve(e.start, std::min(e.start + fi, e.end), true);
    if (fo >= 1) curve(std::max(e.end - fo, e.start), e.end, false);

    // The tabs are drawn even when a fade has no length, so there is still a handle to pull it out
    // with.
    const auto tabs = logic::fadeTabPositions(e, rate, v, w);
    const auto tab = [&](double x, Zone zone) {
        // The drag zone counts too, because the pointer can leave the tab while it is being
        // dragged.
        const bool hot = hoverZone == zone || dragZone == zone;
        g.setColour(colourOf(hot ? Tok::textStrong : Tok::text));
        juce::Path tri;
        const float fx = static_cast<float>(x);
        tri.addTriangle(fx - 6.0f, 1.0f, fx + 6.0f, 1.0f, fx, 15.0f);
        g.fillPath(tri);
    };
    tab(tabs.fadeIn, Zone::FadeInTab);
    tab(tabs.fadeOut, Zone::FadeOutTab);
}

void SampleEditor::Wave::paintEdges(juce::Graphics& g, int w, int h) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    // 7 is half the handle's height of 14, the largest radius it can take.
    const float handleRadius = static_cast<float>(std::min(7, Theme::instance().radiusXs));
    // `d` is the direction from the line into the region: 1 for the start edge, -1 for the end
    // edge. Both handles therefore lie on the region's side of their line.
    const auto edge = [&](std::int64_t frame, Zone zone, float d) {
        const float x = static_cast<float>(logic::frameToX(static_cast<double>(frame), v, w));
        const bool hot = hoverZone == zone || dragZone == zone;
        g.setColour(colourOf(hot ? Tok::textStrong : Tok::thumb));
        g.fillRect(juce::Rectangle<float>(x - 1.0f, 18.0f, 2.0f, static_cast<float>(h - 18)));
        const float hx = d > 0.0f ? x : x - 12.0f;
        g.fillRoundedRectangle(juce::Rectangle<float>(hx, static_cast<float>(h - 22), 12.0f, 14.0f), handleRadius);
        g.setColour(colourOf(Tok::waveBg));
        // Two grip lines in the background colour, 4 and 7 from the edge, with 4 units of handle
        // left above and below them.
        g.fillRect(juce::Rectangle<float>(x + d * 4.0f - 0.5f, static_cast<float>(h - 18), 1.0f, 6.0f));
        g.fillRect(juce::Rectangle<float>(x + d * 7.0f - 0.5f, static_cast<float>(h - 18), 1.0f, 6.0f));
    };
    edge(e.start, Zone::StartEdge, 1.0f);
    edge(e.end, Zone::EndEdge, -1.0f);
}

}  // namespace tw6::ui::zovedit
