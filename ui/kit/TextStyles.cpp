#include "ui/kit/TextStyles.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tw6::ui::widgets {

namespace {
constexpr std::int32_t kBoldFrom = 700;  // 700 and 800 give the same bold face
// Coverage (of 255) by which a pixel of one glyph must differ from the other
// glyph's to count, and how many such pixels tell two glyphs apart: a single
// pixel or two is a blur the eye does not read as a shape.
constexpr int kClearDifference = 128;
constexpr int kPixelsApart = 3;
// Faces tried, in order, when the default sans cannot tell "i" from "l"; all
// of them come with the DejaVu fonts the program relies on.
constexpr const char* kLegibleFallbacks[] = {"DejaVu Serif", "DejaVu Sans Mono"};

// One character's coverage, drawn at the font's size from a fixed origin.
juce::Image glyphCoverage(const juce::Font& font, juce::juce_wchar c, int width, int height) {
    juce::Image image(juce::Image::SingleChannel, width, height, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawSingleLineText(juce::String::charToString(c), 2, static_cast<int>(std::ceil(font.getAscent())) + 2);
    return image;
}

// The font in another face of the same style (regular or bold).
void withFace(juce::Font& font, const char* face) {
    const juce::String style = font.getTypefaceStyle();
    font.setTypefaceName(face);
    font.setTypefaceStyle(style);
}

// A size and weight of the named styles at which the default sans draws "i"
// and "l" alike, and the first fallback face that tells them apart there.
struct LegibleFace {
    float size;
    bool bold;
    const char* face;
};

// Worked out once, when the first font is asked for at start: the glyphs do
// not change while the program runs, and rasterising them on every paint
// would cost more than the text itself.
const std::vector<LegibleFace>& legibleFaces() {
    static const std::vector<LegibleFace> faces = [] {
        std::vector<LegibleFace> out;
        for (const TypeSpec& style : kNamedStyles) {
            const juce::Font own = defaultFaceFont(style);
            if (drawsApart(own, 'i', 'l')) continue;
            for (const char* face : kLegibleFallbacks) {
                juce::Font fallback = own;
                withFace(fallback, face);
                if (drawsApart(fallback, 'i', 'l')) {
                    out.push_back({style.size, own.isBold(), face});
                    break;
                }
            }
        }
        return out;
    }();
    return faces;
}
}  // namespace

juce::Font defaultFaceFont(const TypeSpec& style) {
    juce::Font font(style.size, style.weight >= kBoldFrom ? juce::Font::bold : juce::Font::plain);
    // The size test keeps a zero-height style from dividing by zero.
    if (style.tracking > 0.0f && style.size > 0.0f)
        font.setExtraKerningFactor(style.tracking / style.size);
    return font;
}

juce::Font designFont(const TypeSpec& style) {
    juce::Font font = defaultFaceFont(style);
    for (const LegibleFace& choice : legibleFaces()) {
        if (choice.size == style.size && choice.bold == font.isBold()) {
            withFace(font, choice.face);
            break;
        }
    }
    return font;
}

bool drawsApart(const juce::Font& font, juce::juce_wchar a, juce::juce_wchar b) {
    const int height = static_cast<int>(std::ceil(font.getHeight())) + 4;
    const int width = 2 * height;
    const juce::Image first = glyphCoverage(font, a, width, height);
    const juce::Image second = glyphCoverage(font, b, width, height);
    int apart = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::abs(first.getPixelAt(x, y).getAlpha() - second.getPixelAt(x, y).getAlpha()) >= kClearDifference)
                ++apart;
    return apart >= kPixelsApart;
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
