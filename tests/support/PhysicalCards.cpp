/*
 * Builds repeatable test inputs: numeric tables laid out on a grid, and audio computed from sines
 * and seeded noise. The picture and strike builders fill their tables through fillGrid and only
 * then put NaN into chosen cells, since filling later would overwrite it. The last two functions
 * help tests of failure, by turning an exception into its text and by making an altered card's
 * header match its bytes.
 */
#include "support/PhysicalCards.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "analysis/CardCoding.h"

namespace tw6::test {

using namespace physical;
using namespace physical::cardcoding;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every value a code q of the table's grid, q cycling through [lo, hi].
template <typename Table>
void fillGrid(Table& t, int lo, int hi, float scale, int seed) {
    int i = seed;
    for (auto& row : t)
        for (float& v : row) {
            // The step 7 shares no factor with the range sizes used here (41, 255, 265, 401), so
            // no code repeats before all have come up: -264..0 starts -264, -257, and the 39th
            // value is -263. Seeds must not be negative, or the remainder could push q below lo.
            const int q = lo + (i++ * 7) % (hi - lo + 1);
            v = static_cast<float>(q) * scale;
        }
}

}  // namespace

std::array<double, kDescriptorValues> sampleDescriptor() {
    std::array<double, kDescriptorValues> d{};
    for (int i = 0; i < kDescriptorValues; ++i) d[i] = (i - 20) * 0.37 + 1.0 / (i + 3);
    return d;
}

Picture fullPicture() {
    Picture p;
    fillGrid(p.cells, -264, 0, kScaleQuarterDb, 0);  // -66..0 dB
    fillGrid(p.spread, 0, 40, kScaleQuarterDb, 1);
    for (int i = 0; i < kTailSlots; ++i) p.tail[i] = -0.25f * static_cast<float>(i * 9);
    p.cells[5][7] = kNaN;  // a NaN code inside a stored row
    for (int s = 0; s < kPictureSlots; ++s) p.filled[s] = true;
    for (int i = 0; i < kTailSlots; ++i) p.tailFinite[i] = true;
    return p;
}

Strike fullStrike(int seed) {
    Strike s;
    fillGrid(s.spectrum, -400, 0, kScaleQuarterDb, seed);
    for (int l = 0; l < kStrikePrefixes; ++l) s.level[l] = -0.25f * static_cast<float>((l + seed) * 5);
    // The seeds don't depend on the window, so all windows of one strike hold the same values.
    for (Window& w : s.windows) {
        fillGrid(w.timbreLevel, 0, 254, kScaleTimbreLevel, seed + 1);
        fillGrid(w.timbreSpread, 0, 254, kScaleQuarterDb, seed + 2);
        fillGrid(w.correlation, -127, 127, kScaleCorrelation, seed + 3);
        fillGrid(w.resonance, 0, 254, kScaleResonance, seed + 4);
        w.correlation[3][80] = kNaN;
    }
    s.spectrum[8][95] = kNaN;
    return s;
}

std::vector<float> syntheticHit(std::size_t samples, double toneHz, std::uint32_t seed, float peak) {
    std::vector<float> hit(samples);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (std::size_t i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits scale to [-1, 1), and the weights 0.7 and 0.3 add up to 1, so no
        // sample exceeds peak in magnitude.
        const double noise = (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
        const double t = static_cast<double>(i) / 44100.0;
        const double tone = std::sin(2.0 * 3.141592653589793 * toneHz * t) * std::exp(-t * 9.0);
        hit[i] = static_cast<float>(peak * (0.7 * tone + 0.3 * noise * std::exp(-t * 30.0)));
    }
    return hit;
}

std::vector<double> sine(std::size_t samples, double hz, double amplitude) {
    std::vector<double> x(samples);
    for (std::size_t i = 0; i < samples; ++i) x[i] = amplitude * std::sin(2.0 * 3.141592653589793 * hz * i / 44100.0);
    return x;
}

std::string thrownMessage(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

void reframeCard(std::vector<std::uint8_t>& card) {
    const auto length = static_cast<std::uint32_t>(card.size());
    for (int i = 0; i < 4; ++i) card[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    // The CRC covers bytes from 16 on, so neither header field affects it. The card needs at least
    // 16 bytes, because 8 to 15 are written by index.
    const std::uint32_t crc =
        cardCrc(std::span<const std::uint8_t>(card).subspan(std::min<std::size_t>(16, card.size())));
    for (int i = 0; i < 4; ++i) card[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace tw6::test
