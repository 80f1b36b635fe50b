// DetailStrip is the bar under the group canvas that tells the facts of the
// one selected sample (or how many are selected) and turns clicks into four
// requests. It never reads the editor model: the overlay fills its fields,
// repaints it and acts on the callbacks. Each one-sample paint recomputes the
// hit zones that clicks and hovers read.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/editor/strips/DetailStripLayout.h"

namespace tw6::ui::zovedit {

class DetailStrip : public juce::Component, public juce::SettableTooltipClient {
public:
    DetailStrip();

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // 48000 -> "48k", 44100 -> "44.1k": whole kilohertz without a decimal.
    static std::string rateText(std::uint64_t rate);

    // The layout of the one-sample face at the strip's current size, measured
    // in the fonts the strip draws with.
    logic::DetailLayout measureLayout() const;
    // A click released at a point of the strip: what mouseUp does.
    void clickAt(juce::Point<int> at);

    std::function<void(std::uint64_t)> onAudition;
    std::function<void(std::uint64_t, char)> onField;  // 'l' channel box, 'a' articulation box
    std::function<void(std::uint64_t, bool)> onMute;
    std::function<void(std::uint64_t, bool)> onSolo;

    std::uint64_t uid = 0;      // 0: no single sample
    std::string selectionText;  // "n selected" for two or more, else empty
    std::string name;
    std::string channelName;
    std::string articulationName;
    std::string formatText;
    double powerDb = 0.0;
    double gainDb = 0.0;
    double tuneSemitones = 0.0;
    bool muted = false;
    bool soloed = false;

    // Written by each one-sample paint; empty until the first.
    juce::Rectangle<int> auditionZone, channelZone, articulationZone, polarityZone, muteZone, soloZone;

private:
    void paintToggle(juce::Graphics& g, juce::Rectangle<int> r, const char* label, bool on, bool dimmed) const;
    void paintField(juce::Graphics& g, juce::Rectangle<int> r, const std::string& text) const;
    logic::DetailLayout zones() const;
};

}  // namespace tw6::ui::zovedit
