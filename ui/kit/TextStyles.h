// The thirteen named text styles and the font each one turns into. Every text
// the program draws uses one of them, so sizes, weights and letter spacing
// stay consistent across screens.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tw6::ui {

// A text style: font height in logical pixels, weight (400, 700 or 800) and
// extra letter spacing in pixels.
struct TypeSpec {
    float size = 14.0f;
    std::int32_t weight = 400;
    float tracking = 0.0f;
};

namespace type {
inline constexpr TypeSpec body{14.0f, 400, 0.0f};
inline constexpr TypeSpec popupItem{15.0f, 400, 0.0f};
inline constexpr TypeSpec dropChip{10.5f, 800, 1.0f};
inline constexpr TypeSpec tooltip{13.0f, 400, 0.0f};
inline constexpr TypeSpec hitBtn{12.0f, 700, 1.0f};
inline constexpr TypeSpec microSm{10.5f, 800, 1.5f};
inline constexpr TypeSpec laneName{16.0f, 700, 1.0f};
inline constexpr TypeSpec statValue{13.5f, 400, 0.0f};
inline constexpr TypeSpec micro{12.0f, 700, 1.9f};
inline constexpr TypeSpec sectionHead{11.0f, 800, 2.0f};
inline constexpr TypeSpec dbReadout{13.0f, 700, 0.0f};
inline constexpr TypeSpec dialogTitle{17.0f, 700, 0.0f};
}  // namespace type

namespace logic {
// Labels of buttons and of most segmented selectors.
struct IconLabel {
    static constexpr TypeSpec kLabelType{13.0f, 700, 1.5f};
};
}  // namespace logic

namespace widgets {

// The thirteen named styles, every text the kit draws is in one of them.
inline constexpr TypeSpec kNamedStyles[] = {
    type::body,    type::popupItem, type::dropChip,    type::tooltip,   type::hitBtn,      type::microSm,
    type::laneName, type::statValue, type::micro,      type::sectionHead, type::dbReadout, type::dialogTitle,
    logic::IconLabel::kLabelType};

// A single-line text field of the kit (a typed value, a group's new name):
// one line of body text with the field's indent and outline.
inline constexpr int kTextFieldHeight = 22;

// The font of a style: the default sans typeface, bold from weight 700, and
// the tracking as the toolkit's kerning factor (a proportion of the height).
// A new font on every call; nothing is cached. The default sans typeface is
// the program's UI typeface (UiTypeface.h).
juce::Font designFont(const TypeSpec& style);

// Width of a text laid out on one line in a font, from its glyph bounds.
float textWidth(const juce::Font& font, const juce::String& text);

// The text as drawn: "＋" (U+FF0B) has no glyph in the default font here, so
// it is drawn and measured as "+"; labels and accessible texts keep "＋".
juce::String displayText(const juce::String& text);

}  // namespace widgets
}  // namespace tw6::ui
