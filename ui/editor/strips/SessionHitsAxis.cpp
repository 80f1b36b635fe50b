/*
 * Paints a horizontal level scale from the public fields, working out the whole layout anew on
 * each paint. The logic functions turn content width, scroll offset and band size into rectangles
 * and texts, and paint only colours them. Drawing order decides what covers what: hairline, hit
 * ticks, boundary cards, then the fixed marks.
 */
#include "ui/editor/strips/SessionHitsAxis.h"

#include <algorithm>

#include "ui/editor/strips/HitsAxisScale.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

// No session hits are supplied, so the tip promises only the scale and the
// boundaries that are always drawn.
constexpr const char* kAxisTip =
    "Recorded hit level along the groups, marked in dB from -40 to 0 dB; each boundary between two groups is "
    "labelled with its level in dB";

// Out of 255: about 35 %, 50 % and 70 % opacity.
constexpr std::uint8_t kHairlineAlpha = 0x59;
constexpr std::uint8_t kMarkTickAlpha = 0x80;
constexpr std::uint8_t kHitTickAlpha = 0xB3;

}  // namespace

SessionHitsAxis::SessionHitsAxis() {
    setName("Session hits axis");
    setTitle("Session hits axis");
    setTooltip(juce::String::fromUTF8(kAxisTip));
    setInterceptsMouseClicks(false, false);
}

void SessionHitsAxis::paint(juce::Graphics& g) {
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(colourOf(Tok::edge).withAlpha(kHairlineAlpha));
    g.fillRect(0, 0, w, 1);

    // Hits sit under the labels, so a busy session never hides a level.
    if (histogram != nullptr && histogram->largest != 0) {
        g.setColour(colourOf(hueToken(accentHue)).withAlpha(kHitTickAlpha));
        for (const auto& tick : logic::axisHitTicks(*histogram, contentWidth, scrollX, w, h)) g.fillRect(tick);
    }

    const juce::Font font = widgets::designFont(type::microSm);
    // Hands the layout the width of a text in the very font that draws it below, so the cards are
    // sized for what they will show.
    const auto measure = [&font](const std::string& s) {
        return widgets::textWidth(font, juce::String::fromUTF8(s.c_str()));
    };
    // The theme's radius counts only up to 8: a radius of 12 gives 8, one of 4 stays 4.
    const float cardRadius = static_cast<float>(std::min(8, Theme::instance().radiusXs));
    g.setFont(font);
    for (const auto& label : logic::axisBoundaryLabels(boundaryFractions, contentWidth, scrollX, w, measure)) {
        g.setColour(colourOf(Tok::edge));
        g.fillRect(label.tick);
        widgets::paintCard(g, label.card.toFloat(), cardRadius, Tok::card);
        g.setColour(colourOf(Tok::textStrong));
        g.drawText(juce::String(label.text), label.card, juce::Justification::centred, false);
    }

    // Replaces the font set for the boundary labels, so the marks have to be drawn after them.
    g.setFont(font.withHeight(logic::kAxisMarkFontHeight));
    for (const auto& mark : logic::axisMarks(contentWidth, scrollX, w, h)) {
        g.setColour(colourOf(Tok::edge).withAlpha(kMarkTickAlpha));
        g.fillRect(mark.tick);
        g.setColour(colourOf(Tok::textDim));
        g.drawText(juce::String(mark.text), mark.labelBox, juce::Justification::centred, false);
    }
}

std::unique_ptr<juce::AccessibilityHandler> SessionHitsAxis::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::image);
}

}  // namespace tw6::ui::zovedit
