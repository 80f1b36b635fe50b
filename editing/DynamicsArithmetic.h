// Conversions between the two descriptions of a library's dynamic groups: the
// integer dividers between neighbouring groups on the 0 to 127 hit-level scale
// (bounds) and each group's representative level on a 0 to 1 scale (impulse).
// Each divider is the midpoint of the impulses on either side of it, scaled to
// 0 to 127. Also the count line shown in a group column's header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {

// Impulses for a set of dividers; `exact` tells whether `bounds` are the
// dividers asked for or ones adjusted so that impulses exist for them.
struct ImpulseSolution {
    std::vector<double> impulses;
    std::vector<int> bounds;
    bool exact = false;
};

// One divider per pair of neighbouring impulses: their midpoint clamped to
// 0..1, times 127, rounded half away from zero, then kept strictly above the
// previous divider (the first at least 1) and low enough that every later
// divider still fits below 127. Empty for fewer than two impulses.
std::vector<int> boundsFromImpulses(const std::vector<double>& impulses);

// The impulses that reproduce `bounds` exactly when such impulses exist
// (rising, each below its upper divider, none farther than 1 - 0.001 from the
// divider on its far side); otherwise rising impulses near them and the
// dividers they give, with `exact` false. Impulses are not clamped to 0..1.
ImpulseSolution solveImpulses(const std::vector<int>& bounds);

// " lo–hi · n SAMPLES " (en dash, middle dot; "SAMPLE" when n is 1).
std::string bandRangeText(int lo, int hi, std::uint64_t n);

}  // namespace tw6::ui::zovedit::logic
