/*
 * Holds the three palettes as packed colour tables and resolves a colour token against whichever
 * table is in force at the moment of the call. A lookup runs from Theme::colour through palette(),
 * which reads colourSafe and mode afresh, so a change to either shows at the next paint. Those
 * fields are plain public data: writing them calls no listener and takes no lock.
 */
#include "ui/kit/Theme.h"

namespace tw6::ui {

namespace {

// Channels are not masked, so each must lie in 0..255 or it spills into its neighbour. Alpha comes
// last in the call but lands in the top byte: argb(253, 104, 63, 46) gives 0x2EFD683F.
constexpr std::uint32_t argb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

// Entries are matched to Tok by position alone, so a new token needs an entry at the same place in
// all three tables. A table left short still compiles, and its last tokens become transparent
// black.
const Palette kIndigo = {
    argb(5, 12, 25, 255),      argb(13, 28, 49, 255),    argb(19, 40, 68, 255),
    argb(6, 18, 34, 255),      argb(31, 79, 134, 255),   argb(20, 54, 89, 255),
    argb(58, 127, 196, 255),   argb(255, 255, 255, 255), argb(220, 230, 245, 255),
    argb(143, 163, 194, 255),  argb(253, 104, 63, 255),  argb(253, 104, 63, 46),
    argb(20, 16, 12, 255),     argb(60, 251, 157, 255),  argb(255, 77, 99, 255),
    argb(255, 181, 71, 255),   argb(255, 90, 60, 255),   argb(255, 176, 58, 255),
    argb(252, 252, 109, 255),  argb(60, 251, 157, 255),  argb(39, 159, 242, 255),
    argb(181, 107, 255, 255),  argb(127, 143, 176, 255), argb(10, 26, 48, 255),
    argb(5, 12, 25, 255),      argb(13, 28, 49, 255),    argb(3, 13, 28, 255),
    argb(255, 255, 255, 38),   argb(255, 255, 255, 255), argb(3, 8, 18, 166),
    argb(127, 92, 255, 255),   argb(53, 198, 255, 255),  argb(207, 227, 255, 255),
    argb(255, 255, 255, 255),  argb(0, 0, 0, 255),       argb(20, 16, 12, 255),
    argb(39, 159, 242, 255),
};

// The three glow tokens have alpha 0 here, so painting with them leaves no mark. The shadow token
// stays opaque black, so leaving shadows out is up to painters that ask isPaper().
const Palette kPaper = {
    argb(227, 225, 220, 255),  argb(239, 237, 232, 255), argb(247, 246, 242, 255),
    argb(230, 228, 222, 255),  argb(197, 194, 184, 255), argb(216, 213, 204, 255),
    argb(169, 166, 152, 255),  argb(0, 0, 0, 255),       argb(43, 43, 46, 255),
    argb(76, 76, 82, 255),     argb(31, 31, 31, 255),    argb(25, 25, 25, 20),
    argb(245, 244, 240, 255),  argb(25, 115, 70, 255),   argb(194, 39, 59, 255),
    argb(138, 95, 0, 255),     argb(178, 65, 24, 255),   argb(135, 93, 5, 255),
    argb(105, 103, 11, 255),   argb(34, 115, 70, 255),   argb(48, 103, 173, 255),
    argb(122, 73, 202, 255),   argb(92, 98, 112, 255),   argb(240, 239, 235, 255),
    argb(229, 227, 221, 255),  argb(242, 241, 237, 255), argb(233, 231, 225, 255),
    argb(20, 20, 20, 36),      argb(38, 38, 31, 255),    argb(40, 38, 34, 115),
    argb(31, 31, 31, 0),       argb(31, 31, 31, 0),      argb(255, 255, 255, 0),
    argb(245, 244, 240, 255),  argb(0, 0, 0, 255),       argb(20, 16, 12, 255),
    argb(48, 103, 173, 255),
};

// Backgrounds, texts, accents and glows repeat kIndigo's values, so a change to one of those there
// has to be repeated here.
const Palette kColorSafe = {
    argb(5, 12, 25, 255),      argb(13, 28, 49, 255),    argb(19, 40, 68, 255),
    argb(6, 18, 34, 255),      argb(94, 107, 165, 255),  argb(69, 79, 125, 255),
    argb(106, 119, 176, 255),  argb(255, 255, 255, 255), argb(220, 230, 245, 255),
    argb(143, 163, 194, 255),  argb(253, 104, 63, 255),  argb(253, 104, 63, 46),
    argb(20, 16, 12, 255),     argb(77, 195, 255, 255),  argb(255, 90, 106, 255),
    argb(255, 210, 63, 255),   argb(230, 159, 0, 255),   argb(86, 180, 233, 255),
    argb(240, 228, 66, 255),   argb(23, 196, 143, 255),  argb(106, 180, 255, 255),
    argb(204, 121, 167, 255),  argb(139, 147, 173, 255), argb(10, 26, 48, 255),
    argb(5, 12, 25, 255),      argb(13, 28, 49, 255),    argb(3, 13, 28, 255),
    argb(255, 255, 255, 31),   argb(255, 255, 255, 255), argb(3, 8, 18, 166),
    argb(127, 92, 255, 255),   argb(53, 198, 255, 255),  argb(207, 227, 255, 255),
    argb(255, 255, 255, 255),  argb(0, 0, 0, 255),       argb(20, 16, 12, 255),
    argb(106, 180, 255, 255),
};

Tok hueToken(int accentIndex) {
    const int i = accentIndex < 0 ? 0 : (accentIndex > 5 ? 5 : accentIndex);
    // Relies on hue0 to hue5 being consecutive in Tok.
    return static_cast<Tok>(static_cast<int>(Tok::hue0) + i);
}

Theme& Theme::instance() {
    // Built on first use and destroyed at exit; listeners go with it.
    static Theme theme;
    return theme;
}

const Palette& Theme::palette() const {
    // Tested first so that the flag overrides mode without changing it; clearing the flag brings
    // the chosen mode back.
    if (colourSafe) return kColorSafe;
    if (mode == 0) return kIndigo;
    if (mode == 1) return kPaper;
    return kColorSafe;
}

// Must keep the same precedence as palette(), or painters would treat a dark palette as the light
// one.
bool Theme::isPaper() const { return !colourSafe && mode == 1; }

juce::Colour Theme::colour(Tok t) const {
    // The index is not range-checked; the tokens from bg to info fit the table exactly.
    return juce::Colour(palette()[static_cast<std::size_t>(t)]);
}

}  // namespace tw6::ui
