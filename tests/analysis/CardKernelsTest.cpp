/*
 * Pins the numbers produced on the way from drum hits to an encoded card. Samples are scaled by
 * normalized, measured by rawPicture and strike, and merged by combine, while cardFromHits goes
 * from float spans to bytes that decodeCard reads back. Many cases pick hit lengths on both sides
 * of a threshold and check which slots or prefixes hold numbers and which hold NaN, the mark for
 * "not measured". Each test builds its own input, so their order does not matter.
 */
#include "analysis/CardKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "analysis/PhysicalGeometry.h"
#include "support/PhysicalCards.h"

namespace tw6::physical {
namespace {

using tw6::test::sampleDescriptor;
using tw6::test::sine;
using tw6::test::syntheticHit;
using tw6::test::thrownMessage;

// Kinds 2 and 4 have no name here and appear as plain numbers in the encoding test.
constexpr std::uint8_t kKick = 0, kSnare = 1, kCymbal = 3, kUnknown = 5;

// Changes the type only and does not scale, so a picture made from it sees the hit at its original
// level. Every float fits a double exactly.
std::vector<double> widened(const std::vector<float>& hit) { return {hit.begin(), hit.end()}; }

int filledCount(const RawPicture& p) {
    int n = 0;
    for (bool f : p.filled) n += f;
    return n;
}

TEST(CardKernels, NormalizedRefusesEmptyLongAndNonFiniteHits) {
    struct Case {
        const char* what;
        std::vector<float> hit;
        const char* code;
    };
    // One bad sample is enough for a refusal. Index 99 is the last one, so a scan that stops early
    // would miss it.
    std::vector<float> withNaN(100, 0.1f), withInf(100, 0.1f);
    withNaN[50] = std::numeric_limits<float>::quiet_NaN();
    withInf[99] = -std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"empty", {}, "E8219"},
        {"88201 samples", std::vector<float>(88201, 0.1f), "E8219"},
        {"NaN", withNaN, "E8220"},
        {"infinity", withInf, "E8220"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(normalized(c.hit), std::invalid_argument) << c.what;
        EXPECT_EQ(thrownMessage([&] { normalized(c.hit); }), c.code) << c.what;
    }
    // 88200 samples, 2 s at 44.1 kHz, is the longest hit accepted; one more is refused above.
    EXPECT_EQ(normalized(std::vector<float>(88200, 0.25f)).size(), 88200u);
}

TEST(CardKernels, NormalizedScalesToAPeakOfOne) {
    // Silence has no peak to divide by and must come back as zeros, not NaN.
    EXPECT_EQ(normalized(std::vector<float>(1000, 0.0f)), std::vector<double>(1000, 0.0));
    // The peak 0.5 gives a factor of 2, so -0.25 becomes -0.5. Powers of two keep the results
    // exact, which allows EXPECT_EQ.
    EXPECT_EQ(normalized(std::vector<float>{0.5f, -0.25f, 0.125f}), (std::vector<double>{1.0, -0.5, 0.25}));
    // Below 1e-9 the hit is left as it is.
    EXPECT_EQ(normalized(std::vector<float>{1e-10f, -1e-10f}), (std::vector<double>{1e-10f, -1e-10f}));
}

TEST(CardKernels, RawPictureSlotsFollowTheHitsLength) {
    struct Case {
        std::size_t samples;
        std::vector<int> filledSlots;
    };
    const Case cases[] = {
        {10, {}},    // padded to 64: its only frame's slot ends after the hit
        {264, {}},
        {265, {1}},  // one frame, at 5.8 ms
        {512, {1}},
    };
    for (const Case& c : cases) {
        // 264 samples last 5.99 ms and 265 last 6.01 ms, so a single sample decides whether slot 1
        // is filled.
        const RawPicture p = rawPicture(widened(syntheticHit(c.samples, 200.0, 1)), kSnare);
        for (int s = 0; s < kPictureSlots; ++s) {
            const bool expected = std::find(c.filledSlots.begin(), c.filledSlots.end(), s) != c.filledSlots.end();
            EXPECT_EQ(p.filled[s], expected) << c.samples << " slot " << s;
            // The flag and the cells must agree: NaN in all bands of an unfilled slot, a number in
            // all bands of a filled one.
            for (int m = 0; m < kPictureBands; ++m) EXPECT_EQ(std::isnan(p.cells[m][s]), !expected);
        }
    }
    // With slot 1 the only filled reference slot, its loudest band is 0 dB.
    const RawPicture one = rawPicture(widened(syntheticHit(512, 200.0, 1)), kSnare);
    // Starts below the -66 dB floor, so any measured band replaces it.
    double top = -100.0;
    for (const auto& band : one.cells) top = std::max(top, band[1]);
    EXPECT_EQ(top, 0.0);
    const RawPicture tiny = rawPicture(widened(syntheticHit(10, 200.0, 1)), kSnare);
    for (double v : tiny.tail) EXPECT_TRUE(std::isnan(v));
}

TEST(CardKernels, RawPictureStopsAtTheKindsLastEdge) {
    const std::vector<double> x = widened(syntheticHit(88200, 150.0, 2));  // 2 s
    const RawPicture snare = rawPicture(x, kSnare);
    const RawPicture cymbal = rawPicture(x, kCymbal);
    const RawPicture unknown = rawPicture(x, kUnknown);
    EXPECT_FALSE(snare.filled[0]);  // the first frame is at 5.8 ms
    for (int s = 1; s < kPictureSlots; ++s) {
        EXPECT_TRUE(snare.filled[s]) << s;
        EXPECT_TRUE(cymbal.filled[s]) << s;
    }
    // A 1 s hit cannot fill the cymbal's last slot (up to 1200 ms) but fills
    // the snare's (up to 400 ms); frames past 400 ms never count for a snare.
    const std::vector<double> second(x.begin(), x.begin() + 44100);
    EXPECT_FALSE(rawPicture(second, kCymbal).filled[31]);
    const RawPicture shortSnare = rawPicture(second, kSnare);
    for (int s = 0; s < kPictureSlots; ++s)
        for (int m = 0; m < kPictureBands; ++m)
            if (shortSnare.filled[s]) {
                // Exact equality is fair because both hits share their first second, well past the
                // snare's 400 ms. The check on filled is needed since NaN never equals itself.
                EXPECT_EQ(shortSnare.cells[m][s], snare.cells[m][s]) << m << " " << s;
            }
    // In slot 20 an unknown kind must give the cymbal's cells. NaN would fail here, so the slot
    // must be filled for both.
    for (int m = 0; m < kPictureBands; ++m) EXPECT_EQ(unknown.cells[m][20], cymbal.cells[m][20]);
    // Levels are relative to the attack and floored at -66 dB.
    for (const auto& band : snare.cells)
        for (int s = 1; s < kPictureSlots; ++s) EXPECT_GE(band[s], -66.0);
    // A comparison with NaN is false, so this also requires every tail value to be a number.
    for (double v : snare.tail) EXPECT_LE(v, 0.0);
}

TEST(CardKernels, SilentHitMeasuresAgainstFullScale) {
    const RawPicture p = rawPicture(std::vector<double>(4000, 0.0), kKick);
    // Without a filled slot the loop below would check nothing but NaN cells and never reach the
    // floor value.
    EXPECT_GT(filledCount(p), 0);
    for (int s = 0; s < kPictureSlots; ++s)
        for (int m = 0; m < kPictureBands; ++m) {
            if (p.filled[s]) {
                EXPECT_EQ(p.cells[m][s], -66.0);
            } else {
                EXPECT_TRUE(std::isnan(p.cells[m][s]));
            }
        }
    for (double v : p.tail) EXPECT_TRUE(std::isnan(v));
}

TEST(CardKernels, CombineOfOnePictureHasZeroOrUnknownSpread) {
    // 30 ms fills slots 1..9 of the first half and none of the second.
    const RawPicture p = rawPicture(widened(syntheticHit(1323, 300.0, 3)), kKick);
    // With no second picture there is nothing to differ from: a half with measured slots gets
    // spread 0, a half with none gets 3 dB as its unknown value.
    const Picture c = combine(p, nullptr);
    for (int m = 0; m < kPictureBands; ++m) {
        EXPECT_EQ(c.spread[0][m], 0.0f);
        EXPECT_EQ(c.spread[1][m], 3.0f);
    }
    for (int s = 0; s < kPictureSlots; ++s) {
        EXPECT_EQ(c.filled[s], p.filled[s]);
        for (int m = 0; m < kPictureBands; ++m) {
            const float v = c.cells[m][s];
            if (p.filled[s]) {
                // Cells are rounded to quarter decibels: -12.3 x 4 = -49.2, rounded to -49, gives
                // -12.25. The cast to float comes before the scaling, and the expected value must
                // follow the same order to match exactly.
                EXPECT_EQ(v, std::rint(static_cast<float>(p.cells[m][s]) * 4.0f) * 0.25f);
            } else {
                EXPECT_TRUE(std::isnan(v));
            }
        }
    }
}

TEST(CardKernels, CombineOfTwoPicturesTakesTheMedianHalfDifference) {
    RawPicture a, b;
    // Starts every cell as unmeasured, so only the slots set below carry numbers.
    for (auto& band : a.cells) band.fill(std::numeric_limits<double>::quiet_NaN());
    for (auto& band : b.cells) band.fill(std::numeric_limits<double>::quiet_NaN());
    a.tail.fill(-3.0);
    b.tail.fill(std::numeric_limits<double>::quiet_NaN());
    b.tail[2] = -5.0;
    // Band 0, first half: both filled at slots 1..3 (differences 2, 6, 10 dB),
    // only a at slot 4. Second half: only b at slot 20.
    const double av[] = {-10, -20, -30}, bv[] = {-12, -26, -40};
    for (int i = 0; i < 3; ++i) {
        a.cells[0][1 + i] = av[i];
        b.cells[0][1 + i] = bv[i];
        a.filled[1 + i] = b.filled[1 + i] = true;
    }
    a.cells[0][4] = -7.0;
    a.filled[4] = true;
    b.cells[0][20] = -9.0;
    b.filled[20] = true;

    const Picture c = combine(a, &b);
    // |a - b| / 2 = 1, 3, 5 and 0 for the slot only a filled: median (1 + 3) / 2.
    EXPECT_EQ(c.spread[0][0], 2.0f);
    // A slot measured by one picture alone counts as a difference of 0, not as unknown.
    EXPECT_EQ(c.spread[1][0], 0.0f);
    // Band 1 holds only NaN although slots 1 to 4 are flagged as filled, so the spread goes by the
    // cells and not by the flags.
    EXPECT_EQ(c.spread[0][1], 3.0f);  // nothing to compare
    // Where both pictures have a value the cell is their mean, (-20 - 26) / 2; where one has it,
    // that value is kept, as in the next two lines.
    EXPECT_EQ(c.cells[0][2], -23.0f);
    EXPECT_EQ(c.cells[0][4], -7.0f);
    EXPECT_EQ(c.cells[0][20], -9.0f);
    EXPECT_TRUE(std::isnan(c.cells[1][1]));
    // A slot is filled when either picture fills it.
    EXPECT_TRUE(c.filled[20]);
    EXPECT_FALSE(c.filled[5]);
    EXPECT_EQ(c.tail[0], -3.0f);
    // The tail follows the same rule as the cells: (-3 - 5) / 2 here, and a's -3 alone at index 0.
    EXPECT_EQ(c.tail[2], -4.0f);
    EXPECT_TRUE(c.tailFinite[0]);
}

TEST(CardKernels, StrikePrefixesFollowTheHitsLength) {
    // One sample short of the first prefix, so nothing can be measured.
    const auto shortStrike = std::make_unique<Strike>(strike(widened(syntheticHit(264, 200.0, 4))));
    for (const auto& row : shortStrike->spectrum)
        for (float v : row) EXPECT_TRUE(std::isnan(v));
    for (float v : shortStrike->level) EXPECT_TRUE(std::isnan(v));

    // 529 samples, 12 ms, reach the second prefix but not the third.
    const auto s = std::make_unique<Strike>(strike(normalized(syntheticHit(529, 200.0, 4))));
    // Gathered over both measured prefixes, because they share one 0 dB reference; the quieter
    // prefix may stay below it.
    float top = -1000.0f;
    for (int l = 0; l < kStrikePrefixes; ++l) {
        for (float v : s->spectrum[l]) {
            EXPECT_EQ(std::isnan(v), l >= 2) << l;
            if (!std::isnan(v)) {
                top = std::max(top, v);
                EXPECT_EQ(std::rint(v * 4.0f) * 0.25f, v);
            }
        }
        EXPECT_EQ(std::isnan(s->level[l]), l >= 2) << l;
    }
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(std::max(s->level[0], s->level[1]), 0.0f);
}

TEST(CardKernels, StrikeOfAToneLocatesItsBand) {
    // 52920 samples are 1.2 s, long enough to fill every prefix.
    const auto s = std::make_unique<Strike>(strike(sine(52920, 1000.0)));
    const auto& edges = geometry::spectrumEdges();
    for (int l = 0; l < kStrikePrefixes; ++l) {
        int best = 0;
        for (int m = 1; m < kStrikeBands; ++m)
            if (s->spectrum[l][m] > s->spectrum[l][best]) best = m;
        if (l >= 3) {  // 48 ms and longer resolve 1 kHz to its band
            EXPECT_LE(edges[best], 1000.0) << l;
            EXPECT_GE(edges[best + 1], 1000.0) << l;
        }
        // NaN fails this check, so it also proves that each prefix was measured.
        EXPECT_NEAR(s->level[l], 0.0f, 0.5f);  // a steady tone's mean power
    }
}

TEST(CardKernels, SameHitGivesIdenticalBits) {
    const std::vector<double> x = normalized(syntheticHit(20000, 90.0, 5));
    const auto a = std::make_unique<Strike>(strike(x));
    const auto b = std::make_unique<Strike>(strike(x));
    // Compares bytes because NaN entries would never be equal under ==.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(Strike)), 0);
    const RawPicture p = rawPicture(x, kKick), q = rawPicture(x, kKick);
    EXPECT_EQ(std::memcmp(&p, &q, sizeof(RawPicture)), 0);
}

// A strike runs only the transforms strikeTransforms names for its length
// (its workspace refuses any other), so every length at which one more
// frame comes into play, and the one below it, must strike in them: the
// prefix frames, and the correlation (16 kHz) and resonance (8 kHz) frames
// of the resampled copy.
TEST(CardKernels, StrikeTransformsCoverEveryLength) {
    std::vector<std::size_t> edges = {1, 264, 265, 529, 1058, 2117, 4234, 8467, 16934, 33869, 52920, 88200};
    // Shortest hit whose resampled copy, n x up / 441 rounded up, holds a whole frame. For frame
    // 96 at 16 kHz (up = 160) it is 42055 / 160 = 262: 262 samples give 95.06, rounded up to 96,
    // while 261 give only 95.
    const auto firstFitting = [](std::size_t frame, std::size_t up) { return (441 * frame - 440 + up - 1) / up; };
    for (std::size_t frame : {96, 192, 384, 768, 1536, 3072, 6144, 12288, 19200}) edges.push_back(firstFitting(frame, 160));
    for (std::size_t frame : {96, 192, 384, 768, 1536, 3072, 6144}) edges.push_back(firstFitting(frame, 80));
    for (std::size_t edge : edges)
        for (std::size_t n : {edge - 1, edge}) {
            // The length below edge 1 is 0, and an empty hit is refused by normalized.
            if (n == 0 || n > kMaxHitSamples) continue;
            const std::vector<double> x = normalized(syntheticHit(n, 150.0, 6));
            EXPECT_NO_THROW((void)std::make_unique<Strike>(strike(x))) << n;
        }
    // A workspace made for a shorter hit refuses the longer hit's transforms.
    const std::vector<dsp::AnalysisTransform> small = strikeTransforms(1000);
    dsp::FftWorkspace ws(small);
    const std::vector<double> longer = normalized(syntheticHit(40000, 150.0, 6));
    EXPECT_EQ(thrownMessage([&] { (void)std::make_unique<Strike>(strike(longer, ws)); }), "Analysis FFT size");
}

TEST(CardKernels, CardsFromSyntheticHitsEncodeWithoutRefusal) {
    const auto descriptor = sampleDescriptor();
    struct Case {
        std::uint8_t kind;
        std::vector<std::size_t> lengths;
    };
    // All six kinds appear, with one hit or two.
    const Case cases[] = {
        {kKick, {88200}}, {kSnare, {30000, 26000}}, {2, {1024}}, {kCymbal, {88200, 4000}},
        {4, {3000, 88200}}, {kUnknown, {1058, 529}},
    };
    // Rises with every hit, so no two share a pitch or a seed: the first is at 460 Hz, the next at
    // 500 Hz.
    std::uint32_t seed = 10;
    for (const Case& c : cases) {
        std::vector<std::vector<float>> hits;
        for (std::size_t n : c.lengths) {
            hits.push_back(syntheticHit(n, 60.0 + 40.0 * seed, seed));
            ++seed;
        }
        // The spans point into the vectors in hits, which must stay alive and unchanged until the
        // card is made.
        std::vector<std::span<const float>> spans(hits.begin(), hits.end());
        std::vector<std::uint8_t> bytes;
        // Ends the test on a refusal, as there would be no bytes to decode.
        ASSERT_NO_THROW(bytes = cardFromHits(c.kind, descriptor, spans)) << int(c.kind);
        // The size limit depends on whether the card holds one strike or two.
        EXPECT_LE(bytes.size(), c.lengths.size() == 1 ? 29969u : 56158u);
        const Card card = decodeCard(bytes);
        EXPECT_EQ(card.kind, c.kind);
        EXPECT_EQ(card.strikes.size(), c.lengths.size());
        EXPECT_EQ(card.descriptor, descriptor);
        EXPECT_FALSE(card.picture.filled[0]);
    }
    // A silent hit and a hit of one sample still make a card.
    const std::vector<float> silent(5000, 0.0f), single(1, 0.3f);
    const std::span<const float> quiet[] = {silent, single};
    EXPECT_NO_THROW(cardFromHits(kKick, descriptor, quiet));
    // Having no hits at all is refused, unlike hits too quiet or too short to measure.
    EXPECT_EQ(thrownMessage([&] { cardFromHits(kKick, descriptor, {}); }), "E8215");
}

}  // namespace
}  // namespace tw6::physical
