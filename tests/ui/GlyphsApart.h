// Whether a font lets a reader tell two characters apart (an "i" from an
// "l"), as the typeface tests ask of every text style.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tw6::test {

namespace glyphs {

// Coverage (of 255) by which a pixel of one glyph must differ from the other
// glyph's to count, and how many such pixels tell two glyphs apart: a single
// pixel or two is a blur the eye does not read as a shape.
constexpr int kClearDifference = 128;
constexpr int kPixelsApart = 3;
// A row of a glyph that holds at most this share of the ink of the inkiest
// rows above and below it is a gap a reader sees, as between the dot of an
// "i" and its stem, even where it is too faint or too narrow for three pixels
// to differ clearly from an "l" (a stem one pixel wide at a small size).
constexpr float kGapShare = 0.5f;

// One character's coverage, drawn at the font's size from a fixed origin.
inline juce::Image glyphCoverage(const juce::Font& font, juce::juce_wchar c, int width, int height) {
    juce::Image image(juce::Image::SingleChannel, width, height, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawSingleLineText(juce::String::charToString(c), 2, static_cast<int>(std::ceil(font.getAscent())) + 2);
    return image;
}

// The ink of each row of a glyph's coverage.
inline std::vector<int> rowInk(const juce::Image& image) {
    std::vector<int> ink(static_cast<std::size_t>(image.getHeight()), 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) ink[static_cast<std::size_t>(y)] += image.getPixelAt(x, y).getAlpha();
    return ink;
}

// Whether a row across the glyph is a gap between inkier rows.
inline bool showsGap(const juce::Image& image) {
    const std::vector<int> ink = rowInk(image);
    const std::size_t n = ink.size();
    std::vector<int> below(n + 1, 0);  // the inkiest row from y on
    for (std::size_t y = n; y-- > 0;) below[y] = std::max(below[y + 1], ink[y]);
    int above = 0;
    for (std::size_t y = 1; y + 1 < n; ++y) {
        above = std::max(above, ink[y - 1]);
        const int around = std::min(above, below[y + 1]);
        if (around > 0 && static_cast<float>(ink[y]) <= kGapShare * static_cast<float>(around)) return true;
    }
    return false;
}

}  // namespace glyphs

// Whether the font draws two characters so that a reader tells them apart,
// their glyphs rasterised at the font's size and scale 1 from one origin:
// they differ clearly (by half the coverage or more) in a few pixels at least,
// or one shows a gap across it that the other does not (the dot of an "i"
// apart from its stem, beside the unbroken stem of an "l").
inline bool drawsApart(const juce::Font& font, juce::juce_wchar a, juce::juce_wchar b) {
    const int height = static_cast<int>(std::ceil(font.getHeight())) + 4;
    const int width = 2 * height;
    const juce::Image first = glyphs::glyphCoverage(font, a, width, height);
    const juce::Image second = glyphs::glyphCoverage(font, b, width, height);
    int apart = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::abs(first.getPixelAt(x, y).getAlpha() - second.getPixelAt(x, y).getAlpha()) >= glyphs::kClearDifference)
                ++apart;
    return apart >= glyphs::kPixelsApart || glyphs::showsGap(first) != glyphs::showsGap(second);
}

}  // namespace tw6::test
