// The kit's resolution-independent glyphs: each is built as a path around the
// centre of a rectangle, every length a multiple of the size, to be filled in
// one colour.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tw6::ui::widgets::vicon {

enum class Glyph : std::int32_t {
    Close = 1,
    Plus = 2,
    Minus = 3,
    Sliders = 11,
};

// The outline of glyph g of size s centred in r; an empty path for a value
// that names no glyph.
juce::Path path(Glyph g, juce::Rectangle<float> r, float s);

// Thinnest strokes, so that small glyphs never vanish.
inline constexpr float kMinStroke = 1.2f;         // Close, Plus, Minus
inline constexpr float kMinSlidersStroke = 1.0f;  // Sliders

}  // namespace tw6::ui::widgets::vicon
