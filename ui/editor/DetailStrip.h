// DetailStrip is the line under the columns that tells the facts of the one
// selected sample (or how many are selected). The overlay fills its fields
// and repaints it; rateText writes a sample rate the way the strip shows it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tw6::ui::zovedit {

class DetailStrip : public juce::Component, public juce::SettableTooltipClient {
public:
    DetailStrip();

    void paint(juce::Graphics& g) override;

    // 48000 -> "48k", 44100 -> "44.1k": whole kilohertz without a decimal.
    static std::string rateText(std::uint64_t rate);

    std::uint64_t uid = 0;
    std::string selectionText;
    std::string name;
    std::string channelName;
    std::string articulationName;
    std::string formatText;
    double powerDb = 0.0;
    double gainDb = 0.0;
    double tuneSemitones = 0.0;
    bool muted = false;
    bool soloed = false;

    std::function<void(std::uint64_t)> onAudition;
    std::function<void(std::uint64_t, char)> onCycleField;
    std::function<void(std::uint64_t, bool)> onMute;
    std::function<void(std::uint64_t, bool)> onSolo;
};

}  // namespace tw6::ui::zovedit
