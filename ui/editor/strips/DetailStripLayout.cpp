/*
 * Computes where everything on the one-sample face goes and which zone a point hits, using only
 * numbers and strings. detailLayout hands out the width in a fixed order: audition button, toggles
 * from the right edge, then the name and field column, and last the readout. Each step takes at
 * most what is left, so a narrow strip starves the later items first. Button, toggle and field
 * zones keep their natural size even then and are centred on the smaller share they got.
 */
#include "ui/editor/strips/DetailStripLayout.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw6::ui::zovedit::logic {

namespace {

using R = juce::Rectangle<int>;

constexpr const char* kMinus = "\xe2\x88\x92";  // U+2212

// Right and bottom edges are excluded: a 34 px zone at x 10 covers 10 to 43. An empty zone
// therefore contains no point, which makes unpainted zones inert.
bool inside(const R& r, juce::Point<int> p) {
    return p.x >= r.getX() && p.x < r.getX() + r.getWidth() && p.y >= r.getY() && p.y < r.getY() + r.getHeight();
}

std::string fixed1(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

int detailToggleWidth(float labelWidth) { return static_cast<int>(std::ceil(labelWidth + kDetailTogglePad)); }

int detailFieldWidth(float textWidth) { return static_cast<int>(std::ceil(textWidth)) + kDetailFieldPad; }

DetailLayout detailLayout(int width, int height, const DetailLabelWidths& widths) {
    DetailLayout l;
    const int cw = std::max(width - 2 * kDetailMarginX, 0);
    const int ch = std::max(height - 2 * kDetailMarginY, 0);
    l.content = R(kDetailMarginX, kDetailMarginY, cw, ch);

    // With height 60 the content is 48 high and the row starts at 6 + 7 = 13. Below 34 px of
    // content the offset turns negative and the row sticks out above the margin.
    const int rowY = kDetailMarginY + (ch - kDetailButton) / 2;
    // bw is the share charged to the button, which itself stays 34 px wide. At width 40 the share
    // is 20, so the button starts at 10 - 7 = 3.
    const int bw = std::min(cw, kDetailButton);
    l.audition = R(kDetailMarginX - (kDetailButton - bw) / 2, rowY, kDetailButton, kDetailButton);

    // Toggles take their slots from the right edge leftward; what is left
    // over is the middle area.
    const int rest = cw - bw;
    const int gap1 = std::min(rest, kDetailButtonGap);
    int avail = rest - gap1;
    int right = kDetailMarginX + cw;
    // At width 600, avail starts at 536 and right at 590. A solo label of 32 needs 60, so its slot
    // starts at 530; after the 8 px gap, avail is 468 and the next slot ends at 522. The last slot
    // still pays for a gap, which separates polarity from the middle area.
    const auto slot = [&](float labelWidth, bool last) {
        const int nat = detailToggleWidth(labelWidth);
        const int alloc = std::min(nat, avail);
        const int start = right - alloc;
        avail -= alloc;
        const int g = std::min(avail, kDetailToggleGap);
        avail -= g;
        if (!last) right = start - g;
        return R(start + (alloc - nat) / 2, rowY, nat, kDetailButton);
    };
    l.solo = slot(widths.solo, false);
    l.mute = slot(widths.mute, false);
    l.polarity = slot(widths.polarity, true);
    const int fieldsW = avail;

    const int left = kDetailMarginX + bw + gap1;
    // A third of the middle area, but at least 150 and never more than there is: 600 gives 200,
    // 348 gives 150 and 100 gives 100.
    const int boxW = std::min(std::max(fieldsW / 3, kDetailNameMinWidth), fieldsW);
    l.nameBox = R(left, kDetailMarginY, boxW, ch / 2);

    // The lower half takes the odd pixel: 35 px of content splits into 17 and 18.
    R row(left, kDetailMarginY + ch / 2, boxW, ch - ch / 2);
    // Cuts a box and its gap off the left of row, so the call order sets the order on screen. In a
    // 150 px row a 75 px box leaves 69; a second one gets those 69, overhangs by 3 px on each side
    // and leaves the format text no width.
    const auto field = [&row](float textWidth) {
        const int nat = detailFieldWidth(textWidth);
        const int alloc = std::min(nat, row.getWidth());
        const R zone(row.getX() + (alloc - nat) / 2, row.getY() + (row.getHeight() - kDetailFieldHeight) / 2, nat,
                     kDetailFieldHeight);
        row = R(row.getX() + alloc, row.getY(), row.getWidth() - alloc, row.getHeight());
        const int g = std::min(row.getWidth(), kDetailFieldGap);
        row = R(row.getX() + g, row.getY(), row.getWidth() - g, row.getHeight());
        return zone;
    };
    l.channel = field(widths.channelField);
    l.articulation = field(widths.articulationField);
    l.formatBox = R(row.getX() + 4, row.getY(), std::max(row.getWidth() - 8, 0), std::max(row.getHeight(), 0));

    l.readoutBox = R(left + boxW + 4, kDetailMarginY, std::max(fieldsW - boxW - 8, 0), ch);
    return l;
}

// Where zones overlap, the first match wins. Polarity needs no callback, so it blocks mute and
// solo beneath it.
DetailTarget detailClickTarget(const DetailLayout& z, juce::Point<int> at, const DetailCallbacks& cb) {
    if (cb.audition && inside(z.audition, at)) return DetailTarget::Audition;
    if (cb.field && inside(z.channel, at)) return DetailTarget::Channel;
    if (cb.field && inside(z.articulation, at)) return DetailTarget::Articulation;
    if (inside(z.polarity, at)) return DetailTarget::Polarity;
    if (cb.mute && inside(z.mute, at)) return DetailTarget::Mute;
    if (cb.solo && inside(z.solo, at)) return DetailTarget::Solo;
    return DetailTarget::None;
}

std::string detailTooltipAt(const DetailLayout& z, juce::Point<int> at) {
    if (inside(z.polarity, at)) return kPolarityTip;
    if (inside(z.audition, at)) return kAuditionTip;
    return {};
}

std::string detailReadoutText(double powerDb, double gainDb, double tuneSemitones) {
    std::string gain = gainDb < 0.0 ? kMinus : "";
    gain += fixed1(std::fabs(gainDb));
    // Rounded as a double (halves away from zero) so that no value, however
    // large or undefined, goes through an integer conversion.
    const double tune = std::round(std::fabs(tuneSemitones));
    char tuneText[64];
    std::snprintf(tuneText, sizeof tuneText, "%.0f", tune);
    // Tests the rounded value too: -0.4 reads "0", while -1.5 reads as minus 2.
    const std::string tuneSign = tuneSemitones < 0.0 && tune != 0.0 ? kMinus : "";
    return "PWR " + fixed1(powerDb) + " dB   GAIN " + gain + " dB   TUNE " + tuneSign + tuneText + " st";
}

std::string detailFieldText(const std::string& name) {
    // Upper-cased through juce::String so that whole characters are converted, not single UTF-8
    // bytes.
    return juce::String::fromUTF8(name.c_str()).toUpperCase().toStdString() + " \xe2\x96\xbe";
}

}  // namespace tw6::ui::zovedit::logic
