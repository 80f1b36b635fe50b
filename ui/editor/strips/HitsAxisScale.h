// The session hits axis's scale, apart from any component: the canvas lays
// velocity v out at v / 127 of its content width, which the axis reads as a
// linear amplitude. These functions say where the fixed decibel marks, the
// dynamic-group boundary labels and the session's hit ticks fall for a given
// content width, scroll offset and axis size, and what the labels read.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw6::ui::zovedit {
struct SessionHistogram;
}

namespace tw6::ui::zovedit::logic {

// The marked levels in dB, quietest first; level d sits at fraction 10^(d/20).
inline constexpr std::array<int, 14> kAxisDbMarks = {-40, -30, -24, -18, -14, -12, -10, -8, -6, -4, -3, -2, -1, 0};

inline constexpr double kAxisMarkMargin = 18.0;  // a mark this far outside the axis is still drawn
inline constexpr int kAxisMarkLabelWidth = 36;
inline constexpr int kAxisMarkLabelHeight = 14;
inline constexpr int kAxisBoundaryCardPad = 12;  // boundary card = label width + this
inline constexpr int kAxisBoundaryCardHeight = 16;
inline constexpr float kAxisMarkFontHeight = 9.264706f;

// Where fraction f of the content sits in the axis's own coordinates.
double axisX(double fraction, int contentWidth, int scrollX);

// A boundary's level in dB with one decimal ("-6.0" at velocity 64); -99.0
// for a fraction that is not above 0.
std::string axisBoundaryText(double fraction);

// A mark's label: "0 dB" for 0, else "-" and the magnitude ("-24").
std::string axisMarkText(int db);

// One boundary label as drawn: its tick at x, its card and its text.
struct AxisBoundaryLabel {
    std::string text;
    double x = 0.0;
    juce::Rectangle<float> tick;
    juce::Rectangle<int> card;
};

// The labels of the boundaries that fall within their own width of the
// axis (width w), in order. textWidth measures a label in the axis font.
std::vector<AxisBoundaryLabel> axisBoundaryLabels(const std::vector<double>& fractions, int contentWidth, int scrollX,
                                                  int w, const std::function<float(const std::string&)>& textWidth);

// One decibel mark as drawn: its tick, and its label centred in labelBox.
struct AxisMark {
    int db = 0;
    std::string text;
    double x = 0.0;
    juce::Rectangle<float> tick;
    juce::Rectangle<int> labelBox;
};

// The marks within 18 px of an axis of size w × h. The 0 dB label is pulled
// left so that it never runs past the right edge; no other label is.
std::vector<AxisMark> axisMarks(int contentWidth, int scrollX, int w, int h);

// One tick per velocity that the analysed session hit, as tall (of the
// space above the mark labels) as its count is against the largest; none
// when the histogram is empty.
std::vector<juce::Rectangle<float>> axisHitTicks(const SessionHistogram& histogram, int contentWidth, int scrollX,
                                                 int w, int h);

}  // namespace tw6::ui::zovedit::logic
