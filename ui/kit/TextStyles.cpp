#include "ui/kit/TextStyles.h"

namespace tw6::ui::widgets {

namespace {
constexpr std::int32_t kBoldFrom = 700;  // 700 and 800 give the same bold face
}  // namespace

juce::Font designFont(const TypeSpec& style) {
    juce::Font font(style.size, style.weight >= kBoldFrom ? juce::Font::bold : juce::Font::plain);
    // The size test keeps a zero-height style from dividing by zero.
    if (style.tracking > 0.0f && style.size > 0.0f)
        font.setExtraKerningFactor(style.tracking / style.size);
    return font;
}

float textWidth(const juce::Font& font, const juce::String& text) {
    if (text.isEmpty()) return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, displayText(text), 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

juce::String displayText(const juce::String& text) {
    return text.replace(juce::String::charToString(static_cast<juce::juce_wchar>(0xFF0B)), "+");
}

}  // namespace tw6::ui::widgets
