#include "analysis/HitExtractor.h"
#include "analysis/HitLocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using tw6::detect::ExtractedHit;
using tw6::detect::HitExtractor;

constexpr double kRate = 44100.0;

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// Synthetic recordings: silence (or faint noise) with hits added at known places.
struct Recording {
    std::vector<float> x;

    explicit Recording(double seconds, float noiseAmplitude = 0.0f, unsigned seed = 1) : x(at(seconds), 0.0f) {
        if (noiseAmplitude > 0.0f) {
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> d(-noiseAmplitude, noiseAmplitude);
            for (float& v : x) v = d(rng);
        }
    }

    // White noise decaying with time constant tau, cut off after length seconds.
    Recording& burst(std::size_t start, float amplitude, double tau, double length, unsigned seed = 7) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (std::size_t i = 0; i < at(length) && start + i < x.size(); ++i) {
            x[start + i] += amplitude * d(rng) * static_cast<float>(std::exp(-static_cast<double>(i) / kRate / tau));
        }
        return *this;
    }

    // A sine from phase 0 decaying with time constant tau.
    Recording& tone(std::size_t start, float amplitude, double hz, double tau, double length) {
        for (std::size_t i = 0; i < at(length) && start + i < x.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            x[start + i] += amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t) * std::exp(-t / tau));
        }
        return *this;
    }
};

std::string describe(const std::vector<ExtractedHit>& hits) {
    std::string s;
    for (const auto& h : hits) {
        s += "[" + std::to_string(h.start) + "," + std::to_string(h.end) + ") peak " + std::to_string(h.peak) + "\n";
    }
    return s;
}

// ---------------------------------------------------------------------------
// Guards

TEST(HitExtractor, TooLittleAudioABadRateOrSilenceGivesNoHits) {
    Recording hit(0.2);
    hit.tone(1000, 0.9f, 200, 0.04, 0.1);
    const std::vector<float> short4095(hit.x.begin(), hit.x.begin() + 4095);
    const std::vector<float> silence4096(4096, 0.0f);
    const std::vector<float> silence3s(at(3.0), 0.0f);
    struct Case {
        const char* name;
        const std::vector<float>& x;
        double rate;
    } cases[] = {
        {"4095 samples", short4095, kRate},
        {"rate 0", hit.x, 0.0},
        {"negative rate", hit.x, -44100.0},
        {"NaN rate", hit.x, std::numeric_limits<double>::quiet_NaN()},
        {"infinite rate", hit.x, std::numeric_limits<double>::infinity()},
        // Rates no recording has, whose lengths in samples and bins would pass
        // what an index holds (undefined once converted).
        {"absurd rate", hit.x, 1e300},
        {"rate just past 768 kHz", hit.x, 768001.0},
        {"tiny rate", hit.x, 1e-300},
        {"rate just below 1 kHz", hit.x, 999.0},
        {"4096 samples of silence", silence4096, kRate},
        {"3 s of silence", silence3s, kRate},
    };
    for (const Case& c : cases) {
        HitExtractor ex;
        EXPECT_TRUE(ex.extract(c.x, c.rate).empty()) << c.name;
    }
    HitExtractor ex;
    ASSERT_EQ(ex.extract(hit.x, kRate).size(), 1u) << "the same hit at a sound rate is found";
    // The bounds themselves are rates of audio: analysed, whatever is found.
    for (const double bound : {1000.0, 768000.0}) {
        ex.extract(hit.x, bound);
        EXPECT_EQ(ex.rate, bound);
    }
}

// ---------------------------------------------------------------------------
// One hit

TEST(HitExtractor, OneCleanHitInSilence) {
    // A 200 Hz tone from phase 0 at sample 21999 (its first non-zero sample is
    // 22000), cut off after 100 ms. The envelope hop is 22 samples: hop 1000
    // rises, the attack point steps back to the flat hop before it (999, from
    // sample 21978), and silence holds no zero crossing in the 0.4 ms before.
    const std::size_t attack = 21999;
    Recording r(1.5);
    r.tone(attack, 0.9f, 200, 1e9, 0.1);
    HitExtractor ex;
    const auto hits = ex.extract(r.x, kRate);
    ASSERT_EQ(hits.size(), 1u) << describe(hits);
    const ExtractedHit& h = hits[0];
    EXPECT_EQ(h.start, 999 * 22);
    // The tone's last sample lies in block 119 (blocks of 221 samples); block
    // 120 begins the first 60 ms (11-block) run of quiet blocks, and the hit
    // ends with that block.
    EXPECT_EQ(h.end, 121 * 221);

    float peak = 0;
    double energy = 0;
    for (auto i = h.start; i < h.end; ++i) {
        peak = std::max(peak, std::fabs(r.x[static_cast<std::size_t>(i)]));
        energy += double(r.x[static_cast<std::size_t>(i)]) * r.x[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(h.peak, peak);
    EXPECT_NEAR(h.rms, std::sqrt(energy / double(h.end - h.start)), 1e-6);
    ASSERT_EQ(h.bands.size(), 12u);
    ASSERT_EQ(h.floors.size(), 12u);
    // In silence every floor is the 1e-20 guard; the 200 Hz tone lights the
    // band holding 200 Hz (edges 60 * 200^(X/12): band 2 spans 146-226 Hz).
    for (float f : h.floors) EXPECT_FLOAT_EQ(f, -200.0f);
    EXPECT_FALSE(std::isnan(h.bands[2]));
    const auto loudest = std::max_element(h.bands.begin(), h.bands.end(),
                                          [](float a, float b) { return std::isnan(a) || (!std::isnan(b) && a < b); });
    EXPECT_EQ(loudest - h.bands.begin(), 2);

    EXPECT_EQ(ex.rate, kRate);
    EXPECT_EQ(ex.noiseSpectrum.size(), 513u);
    EXPECT_EQ(ex.bandFloor, h.floors);
}

TEST(HitExtractor, StartIsAZeroCrossingJustBeforeTheAttackInNoise) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        const std::size_t attack = 30000 + 37 * seed;
        Recording r(1.5, 3e-4f, seed);
        r.burst(attack, 0.8f, 0.03, 0.3, seed + 10);
        HitExtractor ex;
        const auto hits = ex.extract(r.x, kRate);
        ASSERT_EQ(hits.size(), 1u) << "seed " << seed << "\n" << describe(hits);
        const auto s = static_cast<std::size_t>(hits[0].start);
        EXPECT_NE(r.x[s] > 0.0f, r.x[s - 1] > 0.0f) << "seed " << seed;
        // Within a couple of envelope hops (22 samples) and the 0.4 ms crossing
        // search (17 samples) of the true attack, never after it.
        EXPECT_LE(s, attack) << "seed " << seed;
        EXPECT_GE(s + 2 * 22 + 17, attack) << "seed " << seed;
        // The decay (30 ms time constant) sinks 54 dB under the peak after about
        // 0.17 s; the end follows within a few blocks.
        EXPECT_GT(hits[0].end, static_cast<std::int64_t>(attack + at(0.15)));
        EXPECT_LT(hits[0].end, static_cast<std::int64_t>(attack + at(0.25)));
    }
}

// ---------------------------------------------------------------------------
// Several hits: spacing and rejection

TEST(HitExtractor, HitsCloserThanTwelveMillisecondsAreOne) {
    struct Case {
        double gap;
        std::size_t hits;
    } cases[] = {{0.003, 1}, {0.008, 1}, {0.04, 2}, {0.25, 2}};
    for (const Case& c : cases) {
        Recording r(1.5);
        const std::size_t first = at(0.5);
        const std::size_t second = first + at(c.gap);
        r.burst(first, 0.7f, 0.004, 0.03, 1).burst(second, 0.7f, 0.004, 0.03, 2);
        HitExtractor ex;
        const auto hits = ex.extract(r.x, kRate);
        ASSERT_EQ(hits.size(), c.hits) << "gap " << c.gap << "\n" << describe(hits);
        if (hits.size() == 2) {
            EXPECT_LT(hits[0].start, hits[1].start);
            // A hit ends at least 1 ms before the next one starts.
            EXPECT_LE(hits[0].end, hits[1].start - 44);
            EXPECT_GE(hits[1].start + 2 * 22 + 17, static_cast<std::int64_t>(second));
        }
    }
}

TEST(HitExtractor, QuietOrShortHitsAreDropped) {
    struct Case {
        const char* name;
        float amplitude;
        double length;
        std::size_t hits;
    } cases[] = {
        {"-50 dBFS", 0.00316f, 0.2, 0},
        {"-40 dBFS", 0.01f, 0.2, 1},
        {"1 ms click", 0.9f, 0.001, 0},
        {"40 ms hit", 0.9f, 0.04, 1},
    };
    for (const Case& c : cases) {
        Recording r(1.5);
        r.tone(at(0.5), c.amplitude, 300, 1e9, c.length);
        HitExtractor ex;
        const auto hits = ex.extract(r.x, kRate);
        EXPECT_EQ(hits.size(), c.hits) << c.name << "\n" << describe(hits);
    }
}

// Eight broadband hits (a snare) and quieter hits of a low tone (bleed from a
// kick) in one take.
Recording takeWithBleed(int snares, int bleeds, float bleedAmplitude) {
    Recording r(0.5 + 0.4 * (snares + bleeds) + 0.5, 2e-4f, 5);
    for (int i = 0; i < snares + bleeds; ++i) {
        const std::size_t start = at(0.5 + 0.4 * i);
        if (i % 4 == 3 && bleeds > 0 && (i / 4) < bleeds) {
            r.tone(start, bleedAmplitude, 70, 0.05, 0.3);
        } else {
            r.burst(start, 0.8f - 0.02f * static_cast<float>(i), 0.03, 0.3, 100u + static_cast<unsigned>(i));
        }
    }
    return r;
}

TEST(HitExtractor, ForeignHitsAreRefusedOnlyWhenQuietAndMoreThanFive) {
    struct Case {
        const char* name;
        int snares;
        int bleeds;
        float bleedAmplitude;
        std::size_t expected;
    } cases[] = {
        {"two quiet bleeds among eight", 8, 2, 0.08f, 8},
        {"bleeds louder than typical are kept", 8, 2, 0.95f, 10},
        {"five hits: no rejection", 4, 1, 0.08f, 5},
    };
    for (const Case& c : cases) {
        const Recording r = takeWithBleed(c.snares, c.bleeds, c.bleedAmplitude);
        HitExtractor ex;
        const auto hits = ex.extract(r.x, kRate);
        EXPECT_EQ(hits.size(), c.expected) << c.name << "\n" << describe(hits);
        for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LT(hits[i - 1].start, hits[i].start) << c.name;
    }
}

// rejectForeign on hand-made hits, so the distance rules are checked directly.
ExtractedHit madeHit(float peak, std::vector<float> bands, float floor = -60.0f) {
    ExtractedHit h;
    h.peak = peak;
    h.bands = std::move(bands);
    h.floors.assign(12, floor);
    return h;
}

std::vector<float> flatBands(float level) { return std::vector<float>(12, level); }

std::vector<float> tiltedBands(float level) {
    std::vector<float> b(12);
    for (int i = 0; i < 12; ++i) b[static_cast<std::size_t>(i)] = level + 30.0f - 6.0f * static_cast<float>(i);
    return b;
}

TEST(HitExtractor, RejectForeignDropsOnlyFarAndQuietHits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<ExtractedHit> hits;
    for (int i = 0; i < 7; ++i) {
        auto bands = flatBands(-10.0f - static_cast<float>(i));
        bands[static_cast<std::size_t>(i)] += 1.0f;  // small individual differences
        hits.push_back(madeHit(0.9f - 0.05f * static_cast<float>(i), bands));
    }
    hits.insert(hits.begin() + 2, madeHit(0.05f, tiltedBands(-30.0f)));  // far and quiet: dropped
    hits.insert(hits.begin() + 4, madeHit(0.99f, tiltedBands(-5.0f)));   // far but loud: kept
    std::vector<float> lonely(12, nan);
    lonely[0] = -40.0f;  // one band only: no defined distance, kept
    hits.insert(hits.begin() + 6, madeHit(0.02f, lonely));
    // A quiet hit that matches the loud ones' shape: kept.
    hits.push_back(madeHit(0.03f, flatBands(-40.0f)));

    HitExtractor ex;
    const auto kept = ex.rejectForeign(hits);
    ASSERT_EQ(kept.size(), hits.size() - 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(kept[k].peak, hits[i].peak) << "order is kept";
        ++k;
    }

    // Five hits are never judged, however foreign.
    std::vector<ExtractedHit> five(hits.begin(), hits.begin() + 5);
    EXPECT_EQ(ex.rejectForeign(five).size(), 5u);
}

TEST(HitExtractor, MissingEnergyCountsTowardsTheDistance) {
    // The quiet hit agrees with the loud ones where it has energy, but lacks
    // the high bands entirely although its floor lies far below where the
    // reference expects them: it is foreign.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<ExtractedHit> hits;
    for (int i = 0; i < 7; ++i) {
        auto bands = flatBands(-10.0f);
        bands[static_cast<std::size_t>(i)] += 1.0f;
        hits.push_back(madeHit(0.9f - 0.05f * static_cast<float>(i), bands));
    }
    std::vector<float> dull = flatBands(-30.0f);
    for (int i = 4; i < 12; ++i) dull[static_cast<std::size_t>(i)] = nan;
    hits.push_back(madeHit(0.05f, dull, -90.0f));
    HitExtractor ex;
    EXPECT_EQ(ex.rejectForeign(hits).size(), 7u);

    // With its floor close to the expected level, the missing bands say
    // nothing, and the hit stays.
    hits.back().floors.assign(12, -36.0f);
    EXPECT_EQ(ex.rejectForeign(hits).size(), 8u);
}

// ---------------------------------------------------------------------------
// Placing onsets on hand-made envelopes (44100 Hz, hop 22 samples)

// Silent samples; an envelope with clean hits that jump to `level` at the given
// hops and then fall by 20 % per hop (far faster than the real release, so
// each hit stands well clear of the one before).
struct Envelope {
    std::vector<float> x = std::vector<float>(22 * 3000, 0.0f);
    std::vector<float> env = std::vector<float>(3000, 0.0f);

    Envelope& hitAt(std::size_t hop, float level = 1.0f) {
        float v = level;
        for (std::size_t j = hop; j < env.size() && v > 1e-9f; ++j, v *= 0.8f) env[j] = std::max(env[j], v);
        return *this;
    }
    tw6::detect::EnvelopeView view() const { return {x, env, 22, kRate}; }
};

TEST(HitLocation, TwelveMillisecondsAndThePreviousRise) {
    using tw6::detect::locateOnset;
    // 12 ms is 529 samples: 24 hops (528 samples) are too close, 25 are not.
    for (std::size_t hops : {24u, 25u}) {
        SCOPED_TRACE(hops);
        Envelope e;
        e.hitAt(1000).hitAt(1000 + hops);
        const auto first = locateOnset(e.view(), 1000 * 22 + 100, -1, -1);
        // The attack point steps back to the flat hop before the rise; silence
        // holds no zero crossing, so the start is that hop's first sample.
        ASSERT_EQ(first.start, 999 * 22);
        ASSERT_EQ(first.peak, 1000);
        const auto second = locateOnset(e.view(), static_cast<std::int64_t>(1000 + hops) * 22 + 100, first.peak, first.start);
        if (hops == 24) {
            EXPECT_EQ(second.start, -1);
        } else {
            EXPECT_EQ(second.start, static_cast<std::int64_t>(999 + hops) * 22);
            EXPECT_EQ(second.peak, static_cast<std::int64_t>(1000 + hops));
        }
    }
    // An onset whose hop does not lie past the previous hit's peak is part of
    // that hit's rise.
    // Here the onset lies at hop 1104, the attack rises at hop 1110.
    Envelope e;
    e.hitAt(1000).hitAt(1110);
    EXPECT_EQ(locateOnset(e.view(), 1104 * 22 + 10, 1104, -1).start, -1);
    EXPECT_EQ(locateOnset(e.view(), 1104 * 22 + 10, 1103, -1).start, 1109 * 22);
}

TEST(HitLocation, WeakOrCrowdedOnsetsAreSkipped) {
    using tw6::detect::locateOnset;
    // Less than 6 dB above the median before it: skipped.
    Envelope weak;
    for (std::size_t j = 0; j < weak.env.size(); ++j) weak.env[j] = 0.6f;
    weak.hitAt(1000, 1.0f);
    EXPECT_EQ(locateOnset(weak.view(), 1000 * 22 + 100, -1, -1).start, -1);
    Envelope strong = weak;
    strong.hitAt(1000, 1.5f);
    EXPECT_GE(locateOnset(strong.view(), 1000 * 22 + 100, -1, -1).start, 0);

    // No room for a window after the previous peak: skipped.
    Envelope e;
    e.hitAt(1000);
    EXPECT_EQ(locateOnset(e.view(), 1000 * 22 + 100, 1000 + 80, -1).start, -1);
}

TEST(HitLocation, AFlamStartsAtTheDipBeforeTheMainStroke) {
    using tw6::detect::locateOnset;
    // A grace note 20 dB down at hop 1000, the main stroke 30 hops (15 ms)
    // later: the start is the dip just before the main stroke, not the grace
    // note and not a point inside its decay.
    Envelope e;
    e.hitAt(1000, 0.1f).hitAt(1030, 1.0f);
    const auto placed = locateOnset(e.view(), 1030 * 22 + 10, -1, -1);
    EXPECT_EQ(placed.start, 1029 * 22);
    EXPECT_EQ(placed.peak, 1030);
}

TEST(HitLocation, StartMovesBackToTheZeroCrossing) {
    using tw6::detect::locateOnset;
    Envelope e;
    e.hitAt(1000);
    // Samples with one crossing 10 samples before the attack point (hop 999,
    // sample 21978) and another 30 before it, outside the 0.4 ms (17-sample) search.
    for (std::size_t i = 0; i < e.x.size(); ++i) e.x[i] = -0.001f;
    for (std::size_t i = 21978 - 30; i < 21978 - 20; ++i) e.x[i] = 0.001f;
    for (std::size_t i = 21978 - 10; i <= 21978; ++i) e.x[i] = 0.001f;
    EXPECT_EQ(locateOnset(e.view(), 1000 * 22 + 100, -1, -1).start, 21978 - 10);
    // Nothing within reach: the attack point itself.
    for (std::size_t i = 21978 - 10; i <= 21978; ++i) e.x[i] = -0.001f;
    EXPECT_EQ(locateOnset(e.view(), 1000 * 22 + 100, -1, -1).start, 21978);
}

// ---------------------------------------------------------------------------
// Non-finite samples count as silence

TEST(HitExtractor, NonFiniteSamplesCountAsZero) {
    Recording clean(1.5, 1e-4f, 3);
    clean.burst(at(0.6), 0.8f, 0.03, 0.3);
    Recording dirty = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::size_t spots[] = {at(0.1), at(0.1) + 1, at(0.3), at(0.6) + 500, at(1.2)};
    const float values[] = {nan, -nan, inf, -inf, nan};
    for (std::size_t i = 0; i < 5; ++i) {
        dirty.x[spots[i]] = values[i];
        clean.x[spots[i]] = 0.0f;
    }
    HitExtractor a, b;
    const auto want = a.extract(clean.x, kRate);
    const auto got = b.extract(dirty.x, kRate);
    ASSERT_EQ(want.size(), 1u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0].start, want[0].start);
    EXPECT_EQ(got[0].end, want[0].end);
    EXPECT_EQ(got[0].peak, want[0].peak);
    EXPECT_EQ(got[0].rms, want[0].rms);
    EXPECT_TRUE(std::isfinite(got[0].peak) && std::isfinite(got[0].rms));
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(std::isnan(got[0].bands[i]), std::isnan(want[0].bands[i]));
        if (!std::isnan(want[0].bands[i])) {
            EXPECT_EQ(got[0].bands[i], want[0].bands[i]);
        }
        EXPECT_EQ(got[0].floors[i], want[0].floors[i]);
    }

    // All samples non-finite: silence, no hits.
    std::vector<float> allNan(at(1.0), nan);
    EXPECT_TRUE(b.extract(allNan, kRate).empty());
}

}  // namespace
