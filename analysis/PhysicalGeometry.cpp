/*
 * Supplies the fixed numeric tables of the physical analyses: frame times, windows, frequency
 * bands, correlation lags and a resampling filter. Each table is a function-local static, set up
 * on the first call and then shared by const reference, so concurrent first calls are safe and a
 * returned reference stays valid until the program's static objects are destroyed. The frequency
 * grids rest on the erbRate and erbRateToHz pair through erbGrid, which makes bands narrow in Hz
 * at the bottom and wide at the top.
 */
#include "analysis/PhysicalGeometry.h"

#include <cmath>
#include <numbers>

namespace tw6::physical::geometry {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLowestHz = 30.0;
constexpr double kHighestHz = 16000.0;

// A point of an ERB-spaced grid of `steps` steps from 30 Hz to 16 kHz.
double erbGrid(int k, int steps) {
    const double lo = erbRate(kLowestHz);
    const double hi = erbRate(kHighestHz);
    // Points are evenly spaced in ERB rate, not in Hz: k = 0 gives 30 Hz and k = steps gives 16
    // kHz, up to rounding.
    return erbRateToHz(lo + k * (hi - lo) / steps);
}

// Modified Bessel function of the first kind, order 0, from its power
// series: term j = term j-1 x z^2 / (4 j^2).
double besselI0(double z) {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j < 60; ++j) {
        term *= z * z / (4.0 * j * j);
        sum += term;
        // All terms are positive, and one this small can no longer change a double sum. For z = 5
        // the factor is 6.25 / j^2, so terms grow up to j = 2 and shrink from j = 3 on.
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

TimbreBank makeTimbreBank(int n) {
    TimbreBank bank;
    bank.fftSize = n;
    bank.hann.resize(static_cast<std::size_t>(n));
    // Dividing by n - 1 makes this window symmetric, with zeros at both ends. pictureHann divides
    // by its full length instead, so its last value is not zero; the two are not interchangeable.
    for (int i = 0; i < n; ++i) bank.hann[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));

    std::array<double, 98> p{};
    // 96 overlapping triangles need 98 points: band b rises from p[b] to its peak at p[b + 1] and
    // falls to zero at p[b + 2], where band b + 1 peaks one point earlier.
    for (int k = 0; k < 98; ++k) p[k] = erbGrid(k, 97);
    const int bins = n / 2 + 1;
    std::vector<double> raw(static_cast<std::size_t>(bins));
    for (int b = 0; b < 96; ++b) {
        const double lo = p[b], mid = p[b + 1], hi = p[b + 2];
        auto triangle = [&](double f) {
            if (f <= lo || f >= hi) return 0.0;
            return f <= mid ? (f - lo) / (mid - lo) : (hi - f) / (hi - mid);
        };
        double total = 0.0;
        for (int k = 0; k < bins; ++k) {
            double w = 0.0;
            // Sums the triangle at 17 points from half a bin below to half a bin above the bin's
            // centre. Sampling the centre alone could miss a low band that is narrower than the
            // bin spacing.
            for (int s = 0; s <= 16; ++s) w += triangle((k - 0.5 + s / 16.0) * kAnalysisRate / n);
            raw[k] = w;
            total += w;
        }
        // Bands are packed end to end: band b owns entries offset[b] up to, but not including,
        // offset[b + 1]. The extra offset[96] closes the last band.
        bank.offset[b] = static_cast<int>(bank.bin.size());
        for (int k = 0; k < bins; ++k)
            if (raw[k] > 0.0) {
                bank.bin.push_back(k);
                // Each band's weights sum to one, so its result is a weighted mean and does not
                // grow with the band's width. The division is reached only when total is above
                // zero.
                bank.weight.push_back(raw[k] / total);
            }
    }
    bank.offset[96] = static_cast<int>(bank.bin.size());
    return bank;
}

}  // namespace

// The two functions are inverses and must change together; 1000 Hz maps to about 15.62.
double erbRate(double hz) { return 21.4 * std::log10(1.0 + 0.00437 * hz); }
double erbRateToHz(double erb) { return (std::pow(10.0, erb / 21.4) - 1.0) / 0.00437; }

const std::array<std::array<double, 32>, 5>& pictureTimes() {
    static const auto table = [] {
        constexpr double kHorizonMs[5] = {600, 400, 600, 1200, 1200};
        std::array<std::array<double, 32>, 5> t{};
        for (int kind = 0; kind < 5; ++kind) {
            // Slots 0 to 15 are linear, 3 to 48 ms. Slots 16 to 31 continue from 48 ms by a
            // constant ratio and end on the kind's horizon: for 600 ms the ratio is about 1.171,
            // so slot 16 lies near 56.2 ms. Only rows 0 to 4 exist.
            for (int i = 0; i < 16; ++i) t[kind][i] = 3.0 * (i + 1);
            for (int j = 0; j < 16; ++j) t[kind][16 + j] = 48.0 * std::pow(kHorizonMs[kind] / 48.0, (j + 1) / 16.0);
        }
        return t;
    }();
    return table;
}

const std::array<double, 512>& pictureHann() {
    static const auto table = [] {
        std::array<double, 512> w{};
        for (int i = 0; i < 512; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / 512.0);
        return w;
    }();
    return table;
}

const std::array<std::pair<int, int>, 48>& pictureBins() {
    // Narrow enough at the bottom that the lowest bins repeat; about a
    // sixth of an octave wide from 1 kHz up to 16 kHz (bin 186).
    static const std::array<std::pair<int, int>, 48> table = {{
        {1, 2},     {1, 2},     {1, 2},     {2, 3},     {2, 3},     {2, 3},     {3, 4},     {3, 4},
        {4, 5},     {4, 5},     {5, 6},     {6, 7},     {6, 7},     {7, 8},     {8, 9},     {9, 10},
        {10, 11},   {11, 12},   {12, 14},   {14, 15},   {15, 17},   {17, 18},   {18, 20},   {20, 22},
        {22, 24},   {24, 27},   {27, 29},   {29, 32},   {32, 35},   {35, 38},   {38, 42},   {42, 46},
        {46, 50},   {50, 55},   {55, 60},   {60, 65},   {65, 71},   {71, 78},   {78, 85},   {85, 93},
        {93, 101},  {101, 111}, {111, 121}, {121, 132}, {132, 144}, {144, 157}, {157, 171}, {171, 186},
    }};
    return table;
}

const std::array<double, 97>& spectrumEdges() {
    static const auto table = [] {
        std::array<double, 97> e{};
        // 97 edges bound 96 adjoining bands. The timbre bank divides the same span into 97 steps,
        // so its points differ from these edges.
        for (int k = 0; k < 97; ++k) e[k] = erbGrid(k, 96);
        return e;
    }();
    return table;
}

const TimbreBank& timbreBank(int sizeIndex) {
    static const std::array<TimbreBank, 3> banks = {makeTimbreBank(512), makeTimbreBank(2048),
                                                    makeTimbreBank(8192)};
    // Indices 0, 1 and 2 select 512, 2048 and 8192; any other value, negative ones included, makes
    // at() throw. The first call builds all three banks.
    return banks.at(static_cast<std::size_t>(sizeIndex));
}

// Every lag from 1 to 21, then steps that widen with the lag, about 5 per cent near the end (382
// to 400).
const std::array<int, 83>& lags() {
    static const std::array<int, 83> table = {
        1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
        18,  19,  20,  21,  23,  24,  25,  26,  27,  28,  30,  31,  33,  34,  36,  38,  40,
        42,  44,  46,  48,  50,  53,  55,  58,  61,  64,  67,  70,  73,  77,  80,  84,  88,
        93,  97,  102, 107, 112, 117, 123, 129, 135, 142, 149, 156, 163, 171, 179, 188, 197,
        207, 217, 227, 238, 250, 262, 274, 288, 301, 316, 331, 347, 364, 382, 400,
    };
    return table;
}

const std::array<double, kResampleTaps>& resample441() {
    static const auto table = [] {
        std::array<double, kResampleTaps> h{};
        const double i0Beta = besselI0(5.0);
        double total = 0.0;
        for (int k = 0; k < kResampleTaps; ++k) {
            const int offset = k - kResampleCentre;
            double sinc;
            if (offset == 0) {
                sinc = 1.0;
            } else if (offset % kResampleZeroSpacing == 0) {
                sinc = 0.0;  // exact zeros, which sin(pi t) would only approach
            } else {
                const double t = static_cast<double>(offset) / kResampleZeroSpacing;
                sinc = std::sin(kPi * t) / (kPi * t);
            }
            const double u = static_cast<double>(offset) / kResampleCentre;
            // The clamp keeps rounding at the window's ends from giving sqrt a negative argument.
            const double w = besselI0(5.0 * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
            h[k] = sinc * w;
            total += h[k];
        }
        // The taps sum to one over the whole filter. The gain for the upsampling factor, which
        // resampleTo44100 builds into its coefficients, is not included here.
        for (double& v : h) v /= total;
        return h;
    }();
    return table;
}

}  // namespace tw6::physical::geometry
