// The process-wide theme: which palette is in force, the corner radii, and the
// colour tokens every widget reads at paint time. Widgets hold no colours of
// their own, so whatever palette is in force when they paint is what shows.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace tw6::ui {

// One colour role; the value indexes a palette.
enum class Tok : std::uint16_t {
    bg, panel, card, well, edge, edgeSoft, edgeStrong,
    textStrong, text, textDim,
    accent, accentWash, onAccent,
    ok, bad, warn,
    hue0, hue1, hue2, hue3, hue4, hue5,
    neutral, gradTop, gradBottom, popup, waveBg, track, thumb, scrim,
    glowA, glowB, glowC, bright, shadow, inkDark, info,
};

inline constexpr std::size_t kTokenCount = 37;  // Tok::bg .. Tok::info

// A palette is one packed ARGB value (alpha in the top byte) per token.
using Palette = std::array<std::uint32_t, kTokenCount>;

extern const Palette kIndigo;     // mode 0: the dark palette the program runs with
extern const Palette kPaper;      // mode 1: the light palette
extern const Palette kColorSafe;  // mode 2: Indigo with hues and edges safe for colour-blind eyes

// The token of accent hue index i: hue0 for negative i, hue5 for 5 and above.
Tok hueToken(int accentIndex);

class Theme {
public:
    // Re-applies theme colours to whoever set them from the palette.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void themeChanged() = 0;
    };

    static Theme& instance();

    // kColorSafe whenever colourSafe is set; else by mode, unknown modes
    // falling back to the colour-safe palette.
    const Palette& palette() const;
    // The light palette, where shadows and glows are left out.
    bool isPaper() const;
    // The colour of one token in the palette in force.
    juce::Colour colour(Tok t) const;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    std::uint32_t mode = 0;  // 0 Indigo, 1 Paper, 2 ColorSafe
    bool colourSafe = false;
    std::int32_t radiusL = 16;     // large cards and panels
    std::int32_t radiusM = 10;     // controls
    std::int32_t radiusXl = 20;
    std::int32_t radiusPill = 99;  // more than half of any control's height: round ends
    std::int32_t radiusXs = 6;     // small marks
    std::int32_t radiusS = 8;
    juce::ListenerList<Listener> listeners;

private:
    Theme() = default;
};

// Shorthand for the colour of a token in the theme's palette in force.
inline juce::Colour colourOf(Tok t) { return Theme::instance().colour(t); }

}  // namespace tw6::ui
