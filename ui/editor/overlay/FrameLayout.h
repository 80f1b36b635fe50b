// The frame of the library editor in pixels: where every child of the
// overlay goes for a given overlay size and the few text and strip widths
// the layout depends on. A pure function of its inputs, so each rectangle
// can be checked at fixed sizes; the overlay measures, calls it and applies
// the result.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw6::ui::zovedit::logic {

inline constexpr int kFrameInset = 10;           // every child lies this far inside the overlay
inline constexpr int kHeaderRowHeight = 36;
inline constexpr int kHeaderToStrips = 16;       // gap under the header row
inline constexpr int kStripRowHeight = 58;       // captions and the strips below them
inline constexpr int kCaptionHeight = 16;
inline constexpr int kDrumBoxHeight = 28;
inline constexpr int kDrumBoxMinWidth = 104;     // or a third of the inner width, when less
inline constexpr int kDrumCaptionPad = 4;
inline constexpr int kDrumListPad = 40;          // 30 for the arrow plus a label border's 5 + 5
inline constexpr float kDrumListFontHeight = 16.058825f;
inline constexpr int kDrumColumnGap = 28;        // between the strips and the drum-type column
inline constexpr int kLevelsButtonRoom = 34;     // kept free right of the channel strip
inline constexpr int kLevelsButtonSize = 28;
inline constexpr int kStripToLevels = 6;
inline constexpr int kChannelCaptionExtra = 78;  // the caption may reach past its strip
inline constexpr int kLevelsToArticulations = 44;
inline constexpr int kStripScrollBarRoom = 10;   // under a strip wider than its viewport
inline constexpr int kSectionGap = 6;            // between strips, card, zoom row and detail strip
inline constexpr int kDetailStripHeight = 56;
inline constexpr int kZoomRowHeight = 34;
inline constexpr int kZoomButtonSize = 34;
inline constexpr int kZoomGroupExtra = 84;       // two buttons and the readout's padding
inline constexpr int kZoomReadoutPad = 16;
inline constexpr int kCardPad = 5;               // the card's content starts 5 px inside it
inline constexpr int kVScrollRoom = 12;
inline constexpr int kScrollBarThickness = 10;
inline constexpr int kHitsAxisHeight = 32;
inline constexpr int kVScrollShort = 42;         // the vertical bar stops above the axis and corner

// What the layout measures before it places anything.
struct FrameMeasures {
    int drumCaptionWidth = 0;     // ceil of the "DRUM TYPE" caption text's width
    int drumListWidth = 0;        // ceil of the widest drum-type item text at the box's list font
    int zoomReadoutWidth = 0;     // ceil of "4×" in the zoom readout's font
    int channelStripNatural = 0;  // sum of the channel strip's natural segment widths
    int articulationStripNatural = 0;
};

// Every rectangle of the frame, in overlay coordinates.
struct FrameRects {
    juce::Rectangle<int> header;
    juce::Rectangle<int> drumCaption;
    juce::Rectangle<int> drumBox;
    juce::Rectangle<int> channelStrip;
    juce::Rectangle<int> levelsButton;
    juce::Rectangle<int> channelCaption;
    juce::Rectangle<int> articulationCaption;
    juce::Rectangle<int> articulationViewport;
    juce::Rectangle<int> articulationStrip;  // inside the viewport: width and height only
    juce::Rectangle<int> detailStrip;
    juce::Rectangle<int> zoomOut;
    juce::Rectangle<int> zoomReadout;
    juce::Rectangle<int> zoomIn;
    juce::Rectangle<int> card;               // the canvas card (painted, no component)
    juce::Rectangle<int> hitsAxis;
    juce::Rectangle<int> hScrollBar;
    juce::Rectangle<int> vScrollBar;
    juce::Rectangle<int> viewport;           // the columns' visible area: the canvas viewport
};

// The frame of an overlay w × h px.
FrameRects frameLayout(int w, int h, const FrameMeasures& measures);

}  // namespace tw6::ui::zovedit::logic
