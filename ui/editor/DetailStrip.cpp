/*
 * Draws the detail line from the fields set by its owner and formats sample rates for it.
 */
#include "ui/editor/DetailStrip.h"

#include <cstdio>

#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

DetailStrip::DetailStrip() {
    setName("Sample detail");
    setTitle("Sample detail");
}

std::string DetailStrip::rateText(std::uint64_t rate) {
    if (rate % 1000 == 0) return std::to_string(rate / 1000) + "k";
    char text[48];
    // One decimal is kept, so 11025 becomes "11.0k" and 88200 becomes "88.2k".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(rate) / 1000.0);
    return std::string(text) + "k";
}

void DetailStrip::paint(juce::Graphics& g) {
    g.setColour(colourOf(Tok::textDim));
    g.setFont(widgets::designFont(type::body));
    std::string line;
    // A uid of 0 means no single sample, so selectionText is drawn, which may be empty.
    if (uid == 0) {
        line = selectionText;
    } else {
        line = name + "  \xc2\xb7  " + channelName + "  \xc2\xb7  " + articulationName + "  \xc2\xb7  " + formatText;
    }
    g.drawText(juce::String::fromUTF8(line.c_str()), getLocalBounds().reduced(8, 0), juce::Justification::centredLeft, true);
}

}  // namespace tw6::ui::zovedit
