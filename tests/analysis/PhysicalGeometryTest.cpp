/*
 * Checks the precomputed tables of the audio analysis against fixed numbers and against formulas
 * worked out here. The tests take each table by const reference from its accessor and share no
 * state of their own. A timbre bank is stored flat: offset[b] to offset[b + 1] bounds the entries
 * of band b in the parallel bin and weight arrays, so offset[96] is the total number of entries.
 */
#include "analysis/PhysicalGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tw6::physical::geometry {
namespace {

TEST(PhysicalGeometry, TimbreBanksFollowTheTriangleRule) {
    struct Expect {
        int index;
        std::size_t entries;
        int firstBin, lastBin;
    };
    const Expect expects[] = {{0, 460, 0, 186}, {1, 1548, 1, 743}, {2, 5900, 6, 2972}};
    for (const Expect& e : expects) {
        const TimbreBank& bank = timbreBank(e.index);
        EXPECT_EQ(bank.fftSize, kTimbreSizes[e.index]);
        EXPECT_EQ(bank.bin.size(), e.entries) << bank.fftSize;
        EXPECT_EQ(bank.offset[96], static_cast<int>(e.entries));
        EXPECT_EQ(bank.bin.front(), e.firstBin);
        EXPECT_EQ(bank.bin.back(), e.lastBin);
        for (int b = 0; b < 96; ++b) {
            // A band without entries would sum to 0 and could not reach the total of 1 required
            // below.
            ASSERT_LT(bank.offset[b], bank.offset[b + 1]) << "band " << b << " is empty";
            double total = 0.0;
            for (int i = bank.offset[b]; i < bank.offset[b + 1]; ++i) total += bank.weight[i];
            EXPECT_NEAR(total, 1.0, 1e-12);
        }
        EXPECT_DOUBLE_EQ(bank.hann.front(), 0.0);
        EXPECT_DOUBLE_EQ(bank.hann.back(), 0.0);
    }

    const TimbreBank& big = timbreBank(2);
    // Rounded to six places, hence the tolerance of half a unit in the last one; the five weights
    // add up to 1.000000.
    const double band0[] = {0.096282, 0.318018, 0.388022, 0.182663, 0.015015};
    ASSERT_EQ(big.offset[1] - big.offset[0], 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(big.bin[i], 6 + i);
        EXPECT_NEAR(big.weight[i], band0[i], 5e-7);
    }
    const TimbreBank& small = timbreBank(0);
    ASSERT_EQ(small.offset[1], 2);
    EXPECT_EQ(small.bin[0], 0);
    EXPECT_NEAR(small.weight[0], 0.583036, 5e-7);
    EXPECT_NEAR(small.weight[1], 0.416964, 5e-7);
    // Band 2 of the smallest bank covers a single bin, so normalising leaves it a weight of
    // exactly 1.
    ASSERT_EQ(small.offset[3] - small.offset[2], 1);
    EXPECT_EQ(small.bin[small.offset[2]], 1);
    EXPECT_EQ(small.weight[small.offset[2]], 1.0);
}

TEST(PhysicalGeometry, ResamplingPrototypeIsANormalisedKaiserSinc) {
    const auto& h = resample441();
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-12);
    for (int k = 0; k < kResampleTaps; ++k) {
        EXPECT_DOUBLE_EQ(h[k], h[kResampleTaps - 1 - k]);
        // The centre tap is left out because the sinc peaks there; at the other multiples of the
        // spacing the tap must be exactly 0, not merely small.
        if (k != kResampleCentre && (k - kResampleCentre) % kResampleZeroSpacing == 0) {
            EXPECT_EQ(h[k], 0.0) << k;
        }
    }
    EXPECT_EQ(*std::max_element(h.begin(), h.end()), h[kResampleCentre]);
    // Tap ratios against an independent sinc times Kaiser window.
    for (int offset : {1, 220, 1000, 4000, 4409}) {
        // None of the offsets is a multiple of 441, where the sinc would be 0, and 4409 still
        // keeps 1 - u * u above 0 for the square root. Dividing by the centre tap below cancels
        // the scale that makes the taps sum to 1.
        const double t = offset / 441.0;
        const double u = offset / 4410.0;
        const double expected = std::sin(std::numbers::pi * t) / (std::numbers::pi * t) *
                                std::cyl_bessel_i(0.0, 5.0 * std::sqrt(1.0 - u * u)) / std::cyl_bessel_i(0.0, 5.0);
        EXPECT_NEAR(h[kResampleCentre + offset] / h[kResampleCentre], expected, 1e-12) << offset;
    }
}

TEST(PhysicalGeometry, TimeSlotsAndBandEdges) {
    const auto& t = pictureTimes();
    const double horizon[] = {600, 400, 600, 1200, 1200};
    for (int kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(t[kind][0], 3.0);
        EXPECT_EQ(t[kind][15], 48.0);
        EXPECT_NEAR(t[kind][31], horizon[kind], 1e-9);
        for (int i = 1; i < 32; ++i) EXPECT_LT(t[kind][i - 1], t[kind][i]);
    }
    const auto& e = spectrumEdges();
    EXPECT_NEAR(e.front(), 30.0, 1e-9);
    EXPECT_NEAR(e.back(), 16000.0, 1e-7);
    EXPECT_NEAR(erbRateToHz(erbRate(1234.5)), 1234.5, 1e-9);
    EXPECT_EQ(pictureHann()[0], 0.0);
    EXPECT_DOUBLE_EQ(pictureHann()[256], 1.0);
    EXPECT_EQ(pictureBins()[47], std::make_pair(171, 186));
    EXPECT_EQ(lags().front(), 1);
    EXPECT_EQ(lags().back(), 400);
}

}  // namespace
}  // namespace tw6::physical::geometry
