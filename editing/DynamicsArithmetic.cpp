#include "editing/DynamicsArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tw6::ui::zovedit::logic {

namespace {

// The hit-level scale runs from 0 to this value, like note velocity.
constexpr double kLevelScale = 127.0;
// Highest and lowest divider that leaves every group at least one level.
constexpr std::int64_t kTopDivider = 126;
constexpr std::int64_t kBottomDivider = 1;

// Width of the search interval for the free impulse parameter: far wider than
// any impulse can be, so only the group conditions bound it.
constexpr double kFreeRange = 1e9;
// An impulse stays closer than one scale width minus this to the divider on
// its far side.
constexpr double kFarMargin = 0.001;
// Least rise from one impulse to the next when dividers must be adjusted.
constexpr double kLeastRise = 0.0001;
// Floor of the first impulse when dividers must be adjusted.
constexpr double kImpulseFloor = -999999999.9999;

double clampLowFirst(double value, double lo, double hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

}  // namespace

std::vector<int> boundsFromImpulses(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<int> out;
    if (n < 2) return out;
    out.reserve(n - 1);
    std::int64_t prev = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double m = (x[i - 1] + x[i]) * 0.5;
        std::int64_t b = 0;
        if (m >= 0.0 && m <= 1.0) {
            b = std::lround(m * kLevelScale);
        } else if (m > 1.0) {
            b = std::lround(kLevelScale);
        }  // below 0, and NaN, give 0
        // Leave room for the n - 1 - i dividers still to come below 127.
        std::int64_t hi = 127 + static_cast<std::int64_t>(i) - static_cast<std::int64_t>(n);
        hi = std::min(hi, kTopDivider);
        if (hi < 2) hi = kBottomDivider;
        const std::int64_t lo = prev < hi ? prev + 1 : hi;
        const std::int64_t bound = b < lo ? lo : (b > hi ? hi : b);
        out.push_back(static_cast<int>(bound));
        prev = bound;
    }
    return out;
}

ImpulseSolution solveImpulses(const std::vector<int>& bounds) {
    ImpulseSolution sol;
    const std::size_t nb = bounds.size();
    if (nb == 0) {
        sol.impulses = {0.5};
        sol.exact = true;
        return sol;
    }
    const std::size_t n = nb + 1;
    // Dividers on the 0..1 scale, d[0] = 0 and d[n] = 1 framing the groups.
    std::vector<double> d(n + 1);
    d[0] = 0.0;
    for (std::size_t k = 1; k <= nb; ++k) d[k] = bounds[k - 1] / kLevelScale;
    d[n] = 1.0;

    // Every divider is the midpoint of its neighbours when x[j+1] = 2 d[j] -
    // x[j]: one free parameter t = x[1], and x[j] = a[j] + s[j] t (1-based).
    std::vector<double> a(n + 1, 0.0);
    std::vector<double> s(n + 1, 1.0);
    for (std::size_t j = 1; j < n; ++j) {
        a[j + 1] = 2.0 * d[j] - a[j];
        s[j + 1] = -s[j];
    }
    double f = -kFreeRange;
    double g = kFreeRange;
    auto atMost = [&](std::size_t j, double c) {  // a + s t <= c
        if (s[j] > 0) g = std::min(g, c - a[j]);
        else f = std::max(f, a[j] - c);
    };
    auto atLeast = [&](std::size_t j, double c) {  // a + s t >= c
        if (s[j] > 0) f = std::max(f, c - a[j]);
        else g = std::min(g, a[j] - c);
    };
    for (std::size_t j = 1; j <= n; ++j) {
        if (j < n) atMost(j, d[j]);
        atMost(j, (d[j - 1] + 1.0) + -kFarMargin);
        atLeast(j, (d[j] + -1.0) + kFarMargin);
    }
    if (f < g) {
        const double t = (f + g) * 0.5;
        sol.impulses.resize(n);
        for (std::size_t j = 1; j <= n; ++j) sol.impulses[j - 1] = a[j] + s[j] * t;
        sol.bounds = bounds;
        sol.exact = true;
        return sol;
    }

    // No impulses fit: build them one by one, each rising a little above the
    // last, and let the dividers follow.
    std::vector<double> x(n + 1, 0.0);
    {
        const double lo = std::max(kImpulseFloor, (d[1] + -1.0) + kFarMargin);
        const double hi = std::max(lo, (d[0] + 1.0) + -kFarMargin);
        x[1] = clampLowFirst((d[0] + d[1]) * 0.5, lo, hi);
    }
    for (std::size_t j = 1; j < n; ++j) {
        const double w = 2.0 * d[j] - x[j];
        const double lo = std::max(x[j] + kLeastRise, (d[j + 1] + -1.0) + kFarMargin);
        const double hi = std::max(lo, (d[j] + 1.0) + -kFarMargin);
        x[j + 1] = clampLowFirst(w, lo, hi);
    }
    sol.impulses.assign(x.begin() + 1, x.end());
    sol.bounds = boundsFromImpulses(sol.impulses);
    sol.exact = false;
    return sol;
}

std::string bandRangeText(int lo, int hi, std::uint64_t n) {
    std::string out = " ";
    out += std::to_string(lo);
    out += "\xE2\x80\x93";  // en dash
    out += std::to_string(hi);
    out += " \xC2\xB7 ";  // middle dot
    out += std::to_string(n);
    out += " SAMPLE";
    if (n != 1) out += "S";
    out += " ";
    return out;
}

}  // namespace tw6::ui::zovedit::logic
