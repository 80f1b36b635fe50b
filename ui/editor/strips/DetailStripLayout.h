// The detail strip's geometry and texts, apart from any component: where the
// audition button, the two field boxes, the three toggles and the text lines
// of a one-sample strip go for a given size and label widths, which zone a
// click or a hover lands in, and the readout line.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace tw6::ui::zovedit::logic {

inline constexpr int kDetailMarginX = 10;      // content box inset from the strip's left and right
inline constexpr int kDetailMarginY = 6;       // content box inset from the strip's top and bottom
inline constexpr int kDetailButton = 34;       // audition button and toggle boxes are this tall
inline constexpr int kDetailButtonGap = 10;    // audition button to the middle area
inline constexpr int kDetailToggleGap = 8;     // between toggle slots
inline constexpr int kDetailTogglePad = 28;    // toggle label width + this = its natural width
inline constexpr int kDetailFieldPad = 24;     // field box text width + this = its natural width
inline constexpr int kDetailFieldHeight = 20;  // field boxes are this tall
inline constexpr int kDetailFieldGap = 6;      // after each field box
inline constexpr int kDetailNameMinWidth = 150;

inline constexpr const char* kPolarityLabel = "\xc3\x98";  // "Ø": polarity is never offered
inline constexpr const char* kMuteLabel = "MUTE";
inline constexpr const char* kSoloLabel = "SOLO";
inline constexpr const char* kPolarityTip = "No polarity anywhere in Thwackle 6 (DIV-002)";
inline constexpr const char* kAuditionTip = "Audition \xe2\x80\x94 loudness-matched";

// Glyph widths of the strip's labels in their fonts: the toggles in hitBtn,
// the field box texts (with their " ▾") in dropChip.
struct DetailLabelWidths {
    float polarity = 0.0f;
    float mute = 0.0f;
    float solo = 0.0f;
    float channelField = 0.0f;
    float articulationField = 0.0f;
};

// Everything the one-sample face draws, in the strip's coordinates. The six
// zones are the click and hover targets; a zone keeps its label's natural
// width even when its slot is narrower, so neighbours may overlap.
struct DetailLayout {
    juce::Rectangle<int> content;  // the selection-count line's box too
    juce::Rectangle<int> audition, channel, articulation, polarity, mute, solo;
    juce::Rectangle<int> nameBox;
    juce::Rectangle<int> formatBox;
    juce::Rectangle<int> readoutBox;

    bool operator==(const DetailLayout&) const = default;
};

DetailLayout detailLayout(int width, int height, const DetailLabelWidths& widths);

// What a click releases on, in the order the zones are tested. Polarity
// swallows the click (it has no action); None when no zone claims it.
enum class DetailTarget { None, Audition, Channel, Articulation, Polarity, Mute, Solo };

// Which callbacks the strip has; a zone whose callback is missing lets the
// click fall through to the zones tested after it.
struct DetailCallbacks {
    bool audition = false;
    bool field = false;
    bool mute = false;
    bool solo = false;
};

DetailTarget detailClickTarget(const DetailLayout& zones, juce::Point<int> at, const DetailCallbacks& callbacks);

// The tooltip over a point: polarity's, else the audition button's, else "".
std::string detailTooltipAt(const DetailLayout& zones, juce::Point<int> at);

// "PWR -12.0 dB   GAIN −1.5 dB   TUNE 2 st": power with a plain hyphen,
// gain and tune with a real minus sign; tune in whole semitones, and a
// tune that rounds to 0 carries no sign.
std::string detailReadoutText(double powerDb, double gainDb, double tuneSemitones);

// A field box's text: the definition's name in upper case and " ▾".
std::string detailFieldText(const std::string& name);

// A toggle's or field box's natural width from its glyph width.
int detailToggleWidth(float labelWidth);
int detailFieldWidth(float textWidth);

}  // namespace tw6::ui::zovedit::logic
