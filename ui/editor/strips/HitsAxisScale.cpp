/*
 * Turns fractions of the canvas width into rectangles and texts for the axis, ready to be drawn.
 * Boundaries, decibel marks and hit ticks all go through axisX, so they scroll and zoom together.
 * Items too far outside the axis are dropped before their boxes are built. Boundary cards and mark
 * ticks sit at the top, mark labels take the bottom band, and hit ticks stand on that band.
 */
#include "ui/editor/strips/HitsAxisScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/editor/overlay/ZovEditDeps.h"

namespace tw6::ui::zovedit::logic {

namespace {

constexpr double kVelocityTop = 127.0;
constexpr float kHitTickMinHeight = 2.0f;

// Callers drop far-off positions first, so the value always lies near the axis and fits an int.
int nearest(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

double axisX(double fraction, int contentWidth, int scrollX) {
    // Fraction 0.5 of a 1000 px content scrolled by 200 lands at 500 - 200 = 300.
    return fraction * static_cast<double>(contentWidth) - static_cast<double>(scrollX);
}

std::string axisBoundaryText(double fraction) {
    // The comparison also fails for a value that is not a number, so log10 sees only positive
    // input.
    const double db = fraction > 0.0 ? 20.0 * std::log10(fraction) : -99.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

// Only the magnitude is printed after the "-", so this suits levels of 0 and below, as in
// kAxisDbMarks.
std::string axisMarkText(int db) { return db == 0 ? std::string("0 dB") : "-" + std::to_string(std::abs(db)); }

std::vector<AxisBoundaryLabel> axisBoundaryLabels(const std::vector<double>& fractions, int contentWidth, int scrollX,
                                                  int w, const std::function<float(const std::string&)>& textWidth) {
    std::vector<AxisBoundaryLabel> labels;
    for (double f : fractions) {
        AxisBoundaryLabel l;
        l.text = axisBoundaryText(f);
        // A text 21.3 px wide gives a card of 22 + 12 = 34. The card reaches only half of that
        // from x, so allowing a full tw beyond either edge drops no visible card.
        const int tw = static_cast<int>(std::ceil(textWidth(l.text))) + kAxisBoundaryCardPad;
        l.x = axisX(f, contentWidth, scrollX);
        // Also drops a position that is not a number, which no test can place.
        if (!(l.x >= -tw && l.x <= w + tw)) continue;
        const int lx = nearest(l.x);
        l.tick = juce::Rectangle<float>(static_cast<float>(l.x) - 1.0f, 0.0f, 2.0f, 3.0f);
        l.card = juce::Rectangle<int>(lx - tw / 2, 1, tw, kAxisBoundaryCardHeight);
        labels.push_back(std::move(l));
    }
    return labels;
}

std::vector<AxisMark> axisMarks(int contentWidth, int scrollX, int w, int h) {
    std::vector<AxisMark> marks;
    for (int d : kAxisDbMarks) {
        AxisMark m;
        m.db = d;
        // The 20.0 matters: integer division would make -6 / 20 zero and put that mark at full
        // scale. As written, -6 dB gives 0.501, or x 501 in an unscrolled 1000 px content.
        m.x = axisX(std::pow(10.0, d / 20.0), contentWidth, scrollX);
        // The margin of 18 is half the 36 px label, so a mark goes only when its centred label is
        // wholly outside.
        if (m.x < -kAxisMarkMargin || m.x > w + kAxisMarkMargin) continue;
        m.text = axisMarkText(d);
        m.tick = juce::Rectangle<float>(static_cast<float>(m.x) - 0.5f, 0.0f, 1.0f, 4.0f);
        const int lx = nearest(m.x) - kAxisMarkLabelWidth / 2;
        // With w 500 and 0 dB at x 500, the centred label would span 482 to 518; it is moved to
        // start at 464 and ends at 500.
        const int left = d == 0 ? std::min(lx + kAxisMarkLabelWidth, w) - kAxisMarkLabelWidth : lx;
        m.labelBox = juce::Rectangle<int>(left, h - kAxisMarkLabelHeight, kAxisMarkLabelWidth, kAxisMarkLabelHeight);
        marks.push_back(std::move(m));
    }
    return marks;
}

std::vector<juce::Rectangle<float>> axisHitTicks(const SessionHistogram& histogram, int contentWidth, int scrollX,
                                                 int w, int h) {
    std::vector<juce::Rectangle<float>> ticks;
    // Returning here also keeps the division by largest below from dividing by zero.
    if (histogram.largest == 0) return ticks;
    const float bottom = static_cast<float>(std::max(h - kAxisMarkLabelHeight, 0));
    const float room = std::max(bottom - 1.0f, 0.0f);  // below the 1 px hairline
    for (int v = 0; v < 128; ++v) {
        const std::uint32_t n = histogram.counts[v];
        if (n == 0) continue;
        const double x = axisX(v / kVelocityTop, contentWidth, scrollX);
        if (x < -1.0 || x > w + 1.0) continue;
        const float share = static_cast<float>(n) / static_cast<float>(histogram.largest);
        // With h 60, bottom is 46 and room 45: 10 hits against a largest of 40 give 11.25 px. A
        // rare velocity is raised to 2 px to stay visible, but room is applied last, so a very low
        // axis gets no tick above its space.
        const float height = std::min(room, std::max(kHitTickMinHeight, room * share));
        ticks.emplace_back(static_cast<float>(x) - 0.5f, bottom - height, 1.0f, height);
    }
    return ticks;
}

}  // namespace tw6::ui::zovedit::logic
