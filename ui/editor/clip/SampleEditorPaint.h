// Small helpers the clip editor's source files share: texts from the logic's
// UTF-8 strings, and drawing on device-pixel edges.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tw6::ui::zovedit::clippaint {

inline juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

inline juce::Colour withAlphaByte(juce::Colour c, int alpha) { return c.withAlpha(static_cast<juce::uint8>(alpha)); }

// A device-pixel edge: round(x * s) / s.
inline float snapPx(float x, float s) { return std::round(x * s) / s; }

inline float physicalScale(juce::Graphics& g) {
    return std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
}

}  // namespace tw6::ui::zovedit::clippaint
