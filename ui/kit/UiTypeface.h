// The one sans typeface every text of the desktop program is drawn in.
//
// The toolkit draws glyph outlines without hinting: at the sizes the program
// uses (10.5 to 17 px), the gap between the dot of an "i" and its stem falls
// inside a single pixel row in every sans face at hand, so "i" reads as "l"
// ("Untltled", "lll40.zov"). The UI typeface is the toolkit's default sans
// typeface, so every font that takes the default face (the named text styles,
// the status line, message boxes, menus, text fields, the toolkit's own file
// browser) draws in it, and each glyph is fitted to the pixel grid at its size:
// the baseline, the x-height and the dot of the "i" land on whole pixels, with
// at least one empty row between dot and stem.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw6::ui::widgets {

// The face's files as its Debian package installs them. Absent files leave
// the toolkit's own default sans in place (still fitted to the grid).
struct UiFaceFiles {
    juce::File regular;
    juce::File bold;
};
inline const UiFaceFiles kUiFaceFiles{juce::File("/usr/share/fonts/opentype/inter/Inter-Regular.otf"),
                                      juce::File("/usr/share/fonts/opentype/inter/Inter-Bold.otf")};

// Installs the UI typeface as the toolkit's default sans typeface for as long
// as it lives: a program makes one before its first window and lets it go
// after its last. Fonts made while it lives take it; one made before keeps
// the face it had.
class UiTypeface {
public:
    explicit UiTypeface(const UiFaceFiles& files = kUiFaceFiles);
    ~UiTypeface();

    // The family the default sans fonts draw in: the UI face's, or the
    // toolkit's own default sans when the UI face's files are absent.
    juce::String familyName() const;
    // Whether the face came from the files (false: the toolkit's default).
    bool fromFiles() const { return loadedFromFiles; }

private:
    class Look;
    std::unique_ptr<Look> look;
    juce::LookAndFeel* previousDefault = nullptr;
    bool loadedFromFiles = false;

    JUCE_DECLARE_NON_COPYABLE(UiTypeface)
};

// The typeface wrapped so that its glyphs are fitted to the pixel grid at the
// size they are drawn (see above). Metrics and outlines are the wrapped face's;
// a character it has no glyph for is taken from `fallback`, when given.
juce::Typeface::Ptr gridFittedTypeface(juce::Typeface::Ptr face, juce::Typeface::Ptr fallback = nullptr);

}  // namespace tw6::ui::widgets
