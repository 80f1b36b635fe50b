#include "ui/kit/UiTypeface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tw6::ui::widgets {

namespace {

// A glyph's outline, normalised to a font height of 1 (y grows downwards from
// the baseline at 0).
std::optional<juce::Path> outlineOf(juce::Typeface& face, juce::juce_wchar c) {
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
    juce::Path path;
    if (glyphs.isEmpty() || !face.getOutlineForGlyph(glyphs.getFirst(), path) || path.isEmpty()) return std::nullopt;
    return path;
}

// The smallest rectangle holding both. The toolkit's union leaves out an
// empty rectangle, such as a single point or a shape with no width.
juce::Rectangle<float> enclosing(const std::optional<juce::Rectangle<float>>& a, juce::Rectangle<float> b) {
    if (!a) return b;
    return juce::Rectangle<float>::leftTopRightBottom(std::min(a->getX(), b.getX()), std::min(a->getY(), b.getY()),
                                                      std::max(a->getRight(), b.getRight()),
                                                      std::max(a->getBottom(), b.getBottom()));
}

// The bounds of each closed shape of an outline (the stem and the dot of an
// "i" are two).
std::vector<juce::Rectangle<float>> shapeBounds(const juce::Path& path) {
    std::vector<juce::Rectangle<float>> shapes;
    std::optional<juce::Rectangle<float>> current;
    const auto add = [&current](float x, float y) { current = enclosing(current, {x, y, 0.0f, 0.0f}); };
    for (juce::Path::Iterator it(path); it.next();) {
        switch (it.elementType) {
            case juce::Path::Iterator::startNewSubPath:
                if (current) shapes.push_back(*current);
                current.reset();
                add(it.x1, it.y1);
                break;
            case juce::Path::Iterator::lineTo: add(it.x1, it.y1); break;
            case juce::Path::Iterator::quadraticTo:
                add(it.x1, it.y1);
                add(it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                add(it.x1, it.y1);
                add(it.x2, it.y2);
                add(it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath: break;
        }
    }
    if (current) shapes.push_back(*current);
    return shapes;
}

// Heights above the baseline, as proportions of the font height, that are
// put on whole pixels: the top of the stem of the "i" (the x-height) and the
// bottom and top of its dot. A face whose "i" has no dot apart from its stem
// has no dot lines.
struct GridLines {
    float xHeight = 0.0f;
    float dotBottom = 0.0f;
    float dotTop = 0.0f;
    bool hasDot = false;
};

GridLines measureGridLines(juce::Typeface& face) {
    GridLines lines;
    const auto x = outlineOf(face, 'x');
    if (!x) return lines;
    lines.xHeight = -x->getBounds().getY();
    const auto i = outlineOf(face, 'i');
    if (!i || lines.xHeight <= 0.0f) return lines;
    // A shape of the "i" that lies wholly above the top of the "x" is its
    // dot; the small margin keeps a stem's overshoot out. The stem's own top
    // is the x-height that is fitted, so that the stem ends exactly on a
    // pixel and the row above it stays empty.
    constexpr float kAboveStem = 0.005f;
    std::optional<juce::Rectangle<float>> dot, stem;
    for (const auto& shape : shapeBounds(*i)) {
        auto& part = -shape.getBottom() > lines.xHeight + kAboveStem ? dot : stem;
        part = enclosing(part, shape);
    }
    if (dot && stem && dot->getHeight() > 0.0f && dot->getBottom() < stem->getY()) {
        lines.xHeight = -stem->getY();
        lines.dotBottom = -dot->getBottom();
        lines.dotTop = -dot->getY();
        lines.hasDot = true;
    }
    return lines;
}

// A monotonic, piecewise-linear map of heights above the baseline, in pixels
// at one font size, that moves each grid line to a whole pixel: the x-height
// at least one pixel up, the dot's bottom at least a pixel above the x-height
// (the empty row a reader sees between dot and stem), the dot at least a pixel
// tall. What lies above the top line moves with it; the baseline and what
// lies below stay where they are (the baseline is drawn on a whole pixel).
class GridFit {
public:
    GridFit(const GridLines& lines, float pixels) {
        if (lines.xHeight <= 0.0f) return;
        knots.push_back({0.0f, 0.0f});
        const float x = lines.xHeight * pixels;
        const float xTo = std::max(1.0f, std::round(x));
        knots.push_back({x, xTo});
        if (!lines.hasDot) return;
        const float bottom = lines.dotBottom * pixels;
        const float bottomTo = std::max(xTo + 1.0f, std::round(bottom));
        knots.push_back({bottom, bottomTo});
        const float top = lines.dotTop * pixels;
        knots.push_back({top, std::max(bottomTo + 1.0f, std::round(top))});
    }

    float apply(float height) const {
        if (knots.size() < 2 || height <= 0.0f) return height;
        for (std::size_t k = 1; k < knots.size(); ++k) {
            if (height <= knots[k].from) {
                const Knot& a = knots[k - 1];
                const Knot& b = knots[k];
                return a.to + (height - a.from) * (b.to - a.to) / (b.from - a.from);
            }
        }
        return height + (knots.back().to - knots.back().from);
    }

private:
    struct Knot {
        float from, to;
    };
    std::vector<Knot> knots;
};

// The outline a face draws for a character it has no glyph for: a private-use
// character of the last plane, which no UI face defines.
constexpr juce::juce_wchar kUndefinedCharacter = 0x10FFFD;

class GridFittedTypeface : public juce::Typeface {
public:
    GridFittedTypeface(juce::Typeface::Ptr wrapped, juce::Typeface::Ptr fallbackFace)
        : juce::Typeface(wrapped->getName(), wrapped->getStyle()),
          face(std::move(wrapped)),
          fallback(std::move(fallbackFace)),
          lines(measureGridLines(*face)),
          missingGlyph(outlineOf(*face, kUndefinedCharacter).value_or(juce::Path())) {}

    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth(const juce::String& text) override {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions(text, glyphs, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyph, juce::Path& path) override;
    bool isSuitableForFont(const juce::Font& font) const override { return face->isSuitableForFont(font); }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float) override {
        juce::Path path;
        if (!getOutlineForGlyph(glyph, path) || path.isEmpty()) return nullptr;
        // Only an upright glyph has pixel rows to fit to; its vertical scale
        // is its size in pixels.
        if (transform.mat01 == 0.0f && transform.mat10 == 0.0f && transform.mat11 > 0.0f)
            path = fitted(path, transform.mat11);
        return new juce::EdgeTable(path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0),
                                   path, transform);
    }

private:
    // Glyph numbers of characters drawn from the fallback face: the character
    // with this bit set (characters end below it).
    static constexpr int kFromFallback = 0x40000000;

    bool lacks(juce::juce_wchar c);
    juce::Path fitted(const juce::Path& path, float pixels) const;

    juce::Typeface::Ptr face;
    juce::Typeface::Ptr fallback;
    GridLines lines;
    juce::Path missingGlyph;
    // Which characters beyond ASCII the face lacks, as they are met.
    juce::CriticalSection lacking;
    std::map<juce::juce_wchar, bool> lacksCharacter;
};

bool GridFittedTypeface::lacks(juce::juce_wchar c) {
    // The UI faces draw every printable ASCII character.
    if (fallback == nullptr || c < 0x80) return false;
    const juce::ScopedLock lock(lacking);
    const auto known = lacksCharacter.find(c);
    if (known != lacksCharacter.end()) return known->second;
    const auto outline = outlineOf(*face, c);
    const bool missing = !missingGlyph.isEmpty() && outline && *outline == missingGlyph;
    lacksCharacter.emplace(c, missing);
    return missing;
}

void GridFittedTypeface::getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                                           juce::Array<float>& xOffsets) {
    const int first = glyphs.size();
    face->getGlyphPositions(text, glyphs, xOffsets);
    // The face lays out one glyph per character; a character it lacks takes
    // the fallback face's glyph and width, and moves what follows it.
    if (fallback == nullptr || glyphs.size() - first != text.length() || xOffsets.size() != glyphs.size() + 1) return;
    float shift = 0.0f;
    int k = first;
    for (auto t = text.getCharPointer(); !t.isEmpty(); ++k) {
        const juce::juce_wchar c = t.getAndAdvance();
        const float width = xOffsets[k + 1] - xOffsets[k];
        xOffsets.set(k, xOffsets[k] + shift);
        if (!lacks(c)) continue;
        glyphs.set(k, static_cast<int>(c) | kFromFallback);
        shift += fallback->getStringWidth(juce::String::charToString(c)) - width;
    }
    xOffsets.set(k, xOffsets[k] + shift);
}

bool GridFittedTypeface::getOutlineForGlyph(int glyph, juce::Path& path) {
    if (fallback == nullptr || (glyph & kFromFallback) == 0) return face->getOutlineForGlyph(glyph, path);
    const auto outline = outlineOf(*fallback, static_cast<juce::juce_wchar>(glyph & ~kFromFallback));
    if (!outline) return false;
    path = *outline;
    return true;
}

juce::Path GridFittedTypeface::fitted(const juce::Path& path, float pixels) const {
    const GridFit fit(lines, pixels);
    const auto y = [&fit, pixels](float v) { return -fit.apply(-v * pixels) / pixels; };
    juce::Path out;
    for (juce::Path::Iterator it(path); it.next();) {
        switch (it.elementType) {
            case juce::Path::Iterator::startNewSubPath: out.startNewSubPath(it.x1, y(it.y1)); break;
            case juce::Path::Iterator::lineTo: out.lineTo(it.x1, y(it.y1)); break;
            case juce::Path::Iterator::quadraticTo: out.quadraticTo(it.x1, y(it.y1), it.x2, y(it.y2)); break;
            case juce::Path::Iterator::cubicTo: out.cubicTo(it.x1, y(it.y1), it.x2, y(it.y2), it.x3, y(it.y3)); break;
            case juce::Path::Iterator::closePath: out.closeSubPath(); break;
        }
    }
    out.setUsingNonZeroWinding(path.isUsingNonZeroWinding());
    return out;
}

// A face read from its file, or nothing when the file is missing or holds no
// usable face (no "x" to measure).
juce::Typeface::Ptr loadFace(const juce::File& file) {
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data) || data.isEmpty()) return nullptr;
    juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (face == nullptr || !outlineOf(*face, 'x')) return nullptr;
    return face;
}

// The toolkit's own default sans in one weight, as it finds it among the
// installed fonts.
juce::Typeface::Ptr toolkitDefaultSans(bool bold) {
    return juce::Font::getDefaultTypefaceForFont(juce::Font(14.0f, bold ? juce::Font::bold : juce::Font::plain));
}

}  // namespace

juce::Typeface::Ptr gridFittedTypeface(juce::Typeface::Ptr face, juce::Typeface::Ptr fallback) {
    if (face == nullptr) return nullptr;
    return new GridFittedTypeface(std::move(face), std::move(fallback));
}

// The toolkit asks its default look-and-feel, whichever component draws, for
// the typeface of every font; so the default sans of the whole program is
// set here. Italic fonts of the default face are drawn upright: the program
// draws none.
class UiTypeface::Look : public juce::LookAndFeel_V4 {
public:
    Look(juce::Typeface::Ptr regularFace, juce::Typeface::Ptr boldFace)
        : regular(std::move(regularFace)), bold(std::move(boldFace)) {}

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override {
        if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()) return font.isBold() ? bold : regular;
        return juce::LookAndFeel_V4::getTypefaceForFont(font);
    }

    const juce::Typeface::Ptr regular, bold;
};

UiTypeface::UiTypeface(const UiFaceFiles& files) {
    juce::Typeface::Ptr regular = loadFace(files.regular);
    juce::Typeface::Ptr bold = loadFace(files.bold);
    loadedFromFiles = regular != nullptr && bold != nullptr;
    const juce::Typeface::Ptr toolkitRegular = toolkitDefaultSans(false);
    const juce::Typeface::Ptr toolkitBold = toolkitDefaultSans(true);
    if (loadedFromFiles) {
        // A character the UI face has no glyph for (such as "▾", or a letter
        // of another script in a file name) is drawn in the toolkit's own
        // default sans rather than as the face's empty box.
        look = std::make_unique<Look>(gridFittedTypeface(regular, toolkitRegular), gridFittedTypeface(bold, toolkitBold));
    } else {
        // Said once at start, so that a window in another face is explained.
        std::fprintf(stderr, "UI typeface not found at %s; using the default sans\n",
                     files.regular.getFullPathName().toRawUTF8());
        look = std::make_unique<Look>(gridFittedTypeface(toolkitRegular), gridFittedTypeface(toolkitBold));
    }
    previousDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    // Typefaces and glyph images already looked up belong to the face before.
    juce::Typeface::clearTypefaceCache();
}

UiTypeface::~UiTypeface() {
    juce::LookAndFeel::setDefaultLookAndFeel(previousDefault);
    juce::Typeface::clearTypefaceCache();
}

juce::String UiTypeface::familyName() const { return look->regular != nullptr ? look->regular->getName() : juce::String(); }

}  // namespace tw6::ui::widgets
