/*
 * Checks the window analysis from its parts up to a filled Window. The resamplers, the correlation
 * filters and the Levinson-Durbin recursion are tested alone, then whole analyses of silence,
 * tones and synthetic hits. In a Window, NaN stands for a value that is absent, so many checks are
 * about which rows are NaN. Row numbers carry structure: four timbre rows to an FFT size, nine
 * correlation lengths to a filter variant, seven resonance lengths to a group. The direct-sum test
 * reuses the resampler and filter, so an error in those shows only in their own tests.
 */
#include "analysis/WindowAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "analysis/PhysicalGeometry.h"
#include "support/PhysicalCards.h"

namespace tw6::physical {
namespace {

using tw6::test::sine;

template <typename Row>
bool rowAllNaN(const Row& row) {
    for (float v : row)
        if (!std::isnan(v)) return false;
    return true;
}

std::unique_ptr<Window> analyse(const std::vector<double>& x) {
    auto w = std::make_unique<Window>();
    window(x, *w);
    return w;
}

// Amplitude of a steady sine after filtering, measured on the second half.
double gainAt(double hz, int variant) {
    // Two seconds at 16 kHz; reading only the second half leaves the filter's starting transient
    // out of the peak.
    std::vector<double> x(32000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2.0 * std::numbers::pi * hz * i / 16000.0);
    const std::vector<double> y = correlationFilter(x, variant);
    double peak = 0.0;
    for (std::size_t i = y.size() / 2; i < y.size(); ++i) peak = std::max(peak, std::fabs(y[i]));
    return peak;
}

TEST(WindowAnalysis, ResamplersKeepLengthGainAndTone) {
    // 1058 samples at 44.1 kHz span 383.9 samples at 16 kHz and 191.9 at 8 kHz. One input sample
    // spans only 0.36 and must still give one output.
    EXPECT_EQ(resampleTo16k(std::vector<double>(1058, 0.0)).size(), 384u);
    EXPECT_EQ(resampleTo8k(std::vector<double>(1058, 0.0)).size(), 192u);
    EXPECT_EQ(resampleTo16k(std::vector<double>(1, 1.0)).size(), 1u);

    // A constant comes out at unity gain away from the edges.
    const std::vector<double> dc = resampleTo16k(std::vector<double>(4410, 1.0));
    EXPECT_NEAR(dc[800], 1.0, 1e-4);
    // A 1 kHz tone keeps its phase and amplitude at 16 kHz and at 8 kHz.
    const std::vector<double> tone = sine(44100, 1000.0);
    const std::vector<double> y16 = resampleTo16k(tone), y8 = resampleTo8k(tone);
    // The expected sines have no phase term, so a delay of one output sample, a sixteenth of a
    // period at 16 kHz, would already exceed the tolerance.
    for (std::size_t t = 2000; t < 2100; ++t) {
        EXPECT_NEAR(y16[t], std::sin(2.0 * std::numbers::pi * 1000.0 * t / 16000.0), 2e-3) << t;
        EXPECT_NEAR(y8[t], std::sin(2.0 * std::numbers::pi * 1000.0 * t / 8000.0), 2e-3) << t;
    }
    // Above 4 kHz nothing survives the 8 kHz resampler.
    const std::vector<double> high = resampleTo8k(sine(44100, 6000.0));
    // Without the low-pass, 6 kHz would fold to a 2 kHz tone at this rate.
    for (std::size_t t = 2000; t < 2100; ++t) EXPECT_NEAR(high[t], 0.0, 2e-3);
}

TEST(WindowAnalysis, CorrelationFiltersHaveTheirDesignedResponses) {
    EXPECT_NEAR(gainAt(20.0, 1), 1.0, 0.01);       // low-pass: unity at 0 Hz
    EXPECT_NEAR(gainAt(600.0, 1), std::sqrt(0.5), 0.02);  // -3 dB at its corner
    EXPECT_LT(gainAt(4000.0, 1), 0.01);
    // The centre is the geometric mean of the two corners, about 465 Hz.
    EXPECT_NEAR(gainAt(std::sqrt(120.0 * 1800.0), 2), 1.0, 0.01);  // band-pass: unity at its centre
    EXPECT_NEAR(gainAt(1800.0, 2), std::sqrt(0.5), 0.02);
    EXPECT_LT(gainAt(10.0, 2), 0.01);
    EXPECT_NEAR(gainAt(3000.0, 0), 1.0, 1e-12);    // variant 0 passes through
}

TEST(WindowAnalysis, LevinsonDurbinRecoversAnAutoregression) {
    // Autocorrelation of x[t] = 0.9 x[t-1] + noise.
    std::vector<double> r(49);
    for (int k = 0; k <= 48; ++k) r[k] = std::pow(0.9, k);
    int visits = 0;
    std::vector<double> last;
    // The callback runs once for each order m, with m + 1 coefficients. Copying at every visit
    // leaves those of order 48 in last, where everything past the first lag must vanish. The sign
    // is the predictor's: +0.9, not -0.9.
    levinsonDurbin(r, 48, [&](int m, std::span<const double> a) {
        ++visits;
        EXPECT_EQ(a.size(), static_cast<std::size_t>(m) + 1);
        last.assign(a.begin(), a.end());
    });
    EXPECT_EQ(visits, 48);
    EXPECT_NEAR(last[1], 0.9, 1e-12);
    for (int j = 2; j <= 48; ++j) EXPECT_NEAR(last[j], 0.0, 1e-12) << j;
}

TEST(WindowAnalysis, SilenceGivesFlatTimbreZeroCorrelationAndNoResonance) {
    const auto w = analyse(std::vector<double>(4000, 0.0));
    for (int row : {0, 1, 4, 5, 8}) {
        for (float v : w->timbreLevel[row]) EXPECT_EQ(v, 0.0f) << row;
        for (float v : w->timbreSpread[row]) EXPECT_EQ(v, 0.0f) << row;
    }
    // 4000 samples become about 1451 at 16 kHz, so lengths 96 to 768 fit. Silence has no energy to
    // divide by, yet lags below three quarters of the frame must read 0; NaN is kept for the
    // longer ones.
    for (int l : {0, 1, 2, 3}) {
        for (int g = 0; g < kLagCount; ++g) {
            const float v = w->correlation[l][g];
            if (geometry::lags()[g] < 0.75 * (96 << l)) {
                EXPECT_EQ(v, 0.0f);
            } else {
                EXPECT_TRUE(std::isnan(v));
            }
        }
    }
    for (const auto& row : w->resonance) EXPECT_TRUE(rowAllNaN(row));
}

TEST(WindowAnalysis, ShortInputFillsOnlyTheRowsItCovers) {
    const auto w = analyse(sine(1058, 440.0, 0.5));
    for (int row = 0; row < kTimbreRows; ++row) {
        const bool present = row % 4 == 0;  // every frame centre lies below 24 ms
        EXPECT_EQ(!rowAllNaN(w->timbreLevel[row]), present) << row;
        EXPECT_EQ(!rowAllNaN(w->timbreSpread[row]), present) << row;
    }
    for (int row = 0; row < kCorrelationRows; ++row)
        EXPECT_EQ(!rowAllNaN(w->correlation[row]), row % 9 < 3) << row;  // 96, 192, 384 at 16 kHz
    for (int row = 0; row < kResonanceRows; ++row)
        EXPECT_EQ(!rowAllNaN(w->resonance[row]), row % 7 < 2) << row;  // 96, 192 at 8 kHz
    // For frames of 96 only lags below 72 are present.
    for (int g = 0; g < kLagCount; ++g)
        EXPECT_EQ(std::isnan(w->correlation[0][g]), geometry::lags()[g] >= 72) << geometry::lags()[g];
}

TEST(WindowAnalysis, ToneShowsInCorrelationResonanceAndTimbre) {
    // 400 Hz: a period of 40 samples at 16 kHz.
    const auto w = analyse(sine(88200, 400.0, 0.9));
    const auto& lags = geometry::lags();
    const int longest = 8;  // 19200 samples: every lag present
    for (int g = 0; g < kLagCount; ++g) EXPECT_FALSE(std::isnan(w->correlation[longest][g])) << g;
    for (int g = 0; g < kLagCount; ++g) {
        // Shifted by whole periods the tone matches itself; by half a period it is its own
        // negative. Lags that are not in the list are passed over.
        if (lags[g] == 40 || lags[g] == 80) {
            EXPECT_NEAR(w->correlation[longest][g], 1.0f, 0.02f);
        }
        if (lags[g] == 20) {
            EXPECT_NEAR(w->correlation[longest][g], -1.0f, 0.02f);
        }
    }
    // The resonance rows peak at the frequency index nearest 400 Hz.
    const int expectedK = static_cast<int>(std::lround(127.0 * std::log(400.0 / 35.0) / std::log(100.0)));
    for (int row : {6, 13, 20, 27}) {
        // Comparisons with NaN are false, so an absent row leaves best at 0 and fails the check
        // below.
        int best = 0;
        for (int k = 1; k < kResonanceFrequencies; ++k)
            if (w->resonance[row][k] > w->resonance[row][best]) best = k;
        // 127 * ln(400/35) / ln(100) is 67.2, so indices 65 to 69 pass.
        EXPECT_NEAR(best, expectedK, 2) << row;
        EXPECT_EQ(w->resonance[row][best], 0.0f);
    }
    // Timbre: each FFT size's four rows share one 0 dB top, in the band
    // of the tone.
    for (int z = 0; z < 3; ++z) {
        // Starts below the -70 dB floor of the levels, so that any present value replaces it.
        float top = -100.0f;
        int topBand = -1;
        for (int row = 4 * z; row < 4 * z + 4; ++row)
            for (int b = 0; b < kTimbreBands; ++b)
                if (w->timbreLevel[row][b] > top) {
                    top = w->timbreLevel[row][b];
                    topBand = b;
                }
        EXPECT_EQ(top, 0.0f) << z;
        const auto& bank = geometry::timbreBank(z);
        const int toneBin = static_cast<int>(std::lround(400.0 * bank.fftSize / 44100.0));
        bool holdsTone = false;
        for (int i = bank.offset[topBand]; i < bank.offset[topBand + 1]; ++i) holdsTone |= bank.bin[i] == toneBin;
        EXPECT_TRUE(holdsTone) << z << " band " << topBand;
    }
}

TEST(WindowAnalysis, CorrelationMatchesADirectSumOverEachFilteredFrame) {
    const std::vector<float> hit = tw6::test::syntheticHit(6000, 250.0, 3, 1.0f);
    const std::vector<double> x(hit.begin(), hit.end());
    const auto w = analyse(x);
    const std::vector<double> y = resampleTo16k(x);
    // The frames below index up to 1536 samples of this signal, hence an assertion; the next
    // length, 3072, would not fit.
    ASSERT_EQ(y.size(), 2177u);
    for (int variant = 0; variant < 3; ++variant) {
        // The whole signal is filtered before it is cut into frames; the mean is then taken from
        // each frame by itself.
        const std::vector<double> z = correlationFilter(y, variant);
        for (int l = 0; l < 5; ++l) {  // 96 .. 1536 samples fit in 2177
            const int n = 96 << l;
            double mean = 0.0;
            for (int i = 0; i < n; ++i) mean += z[i];
            mean /= n;
            std::vector<double> s(n);
            for (int i = 0; i < n; ++i) s[i] = z[i] - mean;
            for (int g = 0; g < kLagCount; ++g) {
                const int lag = geometry::lags()[g];
                const float got = w->correlation[9 * variant + l][g];
                if (lag >= 0.75 * n) {
                    EXPECT_TRUE(std::isnan(got));
                    continue;
                }
                // Dividing by the energies of the two overlapping stretches, not of the whole
                // frame, keeps long lags from shrinking towards 0 as the overlap gets shorter.
                double r = 0.0, head = 0.0, tail = 0.0;
                for (int i = 0; i + lag < n; ++i) r += s[i] * s[i + lag];
                for (int i = 0; i < n - lag; ++i) head += s[i] * s[i];
                for (int i = lag; i < n; ++i) tail += s[i] * s[i];
                const double expected = r / std::sqrt(head * tail);
                // Stored values are rounded to steps of 1/127, so they may lie half a step, about
                // 0.004, from the exact sum.
                EXPECT_NEAR(got, expected, 0.5 / 127 + 1e-6) << variant << " " << n << " lag " << lag;
            }
        }
        for (int l = 5; l < 9; ++l) EXPECT_TRUE(rowAllNaN(w->correlation[9 * variant + l]));
    }
}

TEST(WindowAnalysis, ValuesLieOnTheCardGridsAndRepeatBitForBit) {
    std::vector<double> x(30000);
    const std::vector<float> hit = tw6::test::syntheticHit(x.size(), 180.0, 7, 1.0f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = hit[i];
    const auto a = analyse(x);
    const auto b = analyse(x);
    // Compared as bytes because NaN never equals NaN, which would make a comparison by value fail
    // on absent entries.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(Window)), 0);

    // Absent values pass. Others must equal a whole number of steps times the step exactly, in
    // float: -35 dB is -127 steps of 35/127. The same level computed by another order of
    // operations may differ in its last bit and fail.
    auto onGrid = [](float v, float step, float lo, float hi) {
        return std::isnan(v) || (v >= lo && v <= hi && std::rint(v / step) * step == v);
    };
    for (int r = 0; r < kTimbreRows; ++r)
        for (int c = 0; c < kTimbreBands; ++c) {
            EXPECT_TRUE(onGrid(a->timbreLevel[r][c], 35.0f / 127.0f, -70.0f, 0.0f)) << a->timbreLevel[r][c];
            EXPECT_TRUE(onGrid(a->timbreSpread[r][c], 0.25f, 0.0f, 63.5f)) << a->timbreSpread[r][c];
        }
    for (const auto& row : a->correlation)
        for (float v : row) EXPECT_TRUE(onGrid(v, 1.0f / 127.0f, -1.0f, 1.0f)) << v;
    for (const auto& row : a->resonance)
        for (float v : row) EXPECT_TRUE(onGrid(v, 30.0f / 127.0f, -60.0f, 0.0f)) << v;
}

}  // namespace
}  // namespace tw6::physical
