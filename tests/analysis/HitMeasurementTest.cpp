#include "analysis/HitMeasurement.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tw6::lib::hitsort {
namespace {

using test::hexBytes;
using test::toHex;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTol = 1e-9;

// Expected levels, each 10 x log10 of a mean power that follows exactly from
// the definition (power = mean over channels of the squared samples, window
// mean = window sum / full window length):
constexpr double kDbFull = 0.0;                    // mean power 1 (a full-scale constant)
constexpr double kDbHalfPower = -3.010299956639812;  // 10 log10(0.5)
constexpr double kDbEighth = -9.030899869919436;     // 10 log10(0.125)
constexpr double kDbQuarter = -6.020599913279624;    // 10 log10(0.25)
constexpr double kDbFifth = -6.9897000433601875;     // 10 log10(0.2)
constexpr double kDbTenth = -10.0;                   // 10 log10(0.1)
constexpr double kDbTwoThirds = -1.7609125905568126; // 10 log10(2/3)

// Interleaved audio built from runs of constant frames.
struct Run {
    std::uint64_t frames;
    std::vector<float> frame;  // one value per channel
};

std::vector<float> runs(const std::vector<Run>& parts) {
    std::vector<float> out;
    for (const Run& r : parts)
        for (std::uint64_t i = 0; i < r.frames; ++i) out.insert(out.end(), r.frame.begin(), r.frame.end());
    return out;
}

// A 0.5-amplitude 1 kHz sine sampled at 4 kHz from phase 0: exactly
// 0, 0.5, 0, -0.5 repeated, so every value and square is exact in float and
// double.
std::vector<float> exactSine(std::uint64_t frames) {
    static constexpr float kCycle[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    std::vector<float> out(frames);
    for (std::uint64_t i = 0; i < frames; ++i) out[i] = kCycle[i % 4];
    return out;
}

struct HitCase {
    const char* name;
    std::vector<float> samples;
    std::uint32_t channels;
    double rate;
    std::uint64_t start;
    std::uint64_t end;
    bool hasValue;
    std::uint64_t onset;
    double w10, w25, w50, level;
};

// Level of windows w10, w25, w50 by the definition: (w10 + 2 w25 + w50) / 4.
constexpr double levelOf(double w10, double w25, double w50) { return (w10 + 2 * w25 + w50) * 0.25; }

std::vector<HitCase> hitCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<HitCase> cases;

    // 4 kHz: the 1 ms window is 4 frames, the windows 40, 100 and 200, the
    // scan 480 frames. Frame 0 has power 0, frame 1 has 0.25 >= 0.01 x the
    // peak 1 ms mean 0.125, so the onset is 1; every full window from there
    // holds whole periods of mean power 0.25 / 2 = 0.125, and no partial
    // window beats a full one.
    cases.push_back({"HalfAmplitudeSine1kHz", exactSine(4000), 1, 4000.0, 0, 0, true, 1, kDbEighth, kDbEighth,
                     kDbEighth, kDbEighth});

    // 48 kHz: windows of 480, 1200 and 2400 frames. 3000 frames of 1.0 fill
    // every window: mean power 1, 0 dB.
    cases.push_back({"FullScaleConstant", runs({{3000, {1.0f}}}), 1, 48000.0, 0, 0, true, 0, kDbFull, kDbFull,
                     kDbFull, kDbFull});

    // 240 frames of 1.0 are shorter than every window: each mean is 240 /
    // length (0.5, 0.2, 0.1), so the levels come out below 0 dB.
    cases.push_back({"HitShorterThanEveryWindow", runs({{240, {1.0f}}}), 1, 48000.0, 0, 0, true, 0, kDbHalfPower,
                     kDbFifth, kDbTenth, levelOf(kDbHalfPower, kDbFifth, kDbTenth)});

    // A hit after 1000 frames of 0.05 (power 0.0025, below 0.01 x 1): the
    // onset is frame 1000 and the windows see only the hit.
    cases.push_back({"HitStartsLate", runs({{1000, {0.05f}}, {3000, {1.0f}}}), 1, 48000.0, 0, 0, true, 1000,
                     kDbFull, kDbFull, kDbFull, kDbFull});
    // The same with the range starting inside the pre-roll: the onset still
    // counts from the first frame of the span.
    cases.push_back({"HitStartsLateRangeStartsLater", runs({{1000, {0.05f}}, {3000, {1.0f}}}), 1, 48000.0, 600,
                     0, true, 1000, kDbFull, kDbFull, kDbFull, kDbFull});
    // A lone frame at exactly 20 dB below the peak (0.1^2 in double is just
    // above 0.01) is the onset, tested on its own power, not its 1 ms mean.
    // The loudest windows are those inside the later constant.
    cases.push_back({"OnsetOnOwnFramePower", runs({{1000, {0.0f}}, {1, {0.1f}}, {99, {0.0f}}, {3000, {1.0f}}}), 1,
                     48000.0, 0, 0, true, 1000, kDbFull, kDbFull, kDbFull, kDbFull});
    // The scan ends 120 ms (5760 frames) after the onset: 6000 frames of 0.5
    // (power 0.25) then louder material that no window reaches.
    cases.push_back({"ScanStopsAfter120ms", runs({{6000, {0.5f}}, {3000, {1.0f}}}), 1, 48000.0, 0, 0, true, 0,
                     kDbQuarter, kDbQuarter, kDbQuarter, kDbQuarter});
    // A range that stops before the loud part never sees it.
    cases.push_back({"RangeEndExcludesLaterHit", runs({{3000, {0.5f}}, {3000, {1.0f}}}), 1, 48000.0, 0, 3000, true,
                     0, kDbQuarter, kDbQuarter, kDbQuarter, kDbQuarter});

    // Stereo frames (1, 0): power (1 + 0) / 2 = 0.5 in every window.
    cases.push_back({"StereoOneSilentChannel", runs({{3000, {1.0f, 0.0f}}}), 2, 48000.0, 0, 0, true, 0,
                     kDbHalfPower, kDbHalfPower, kDbHalfPower, kDbHalfPower});
    // Three channels (1, -1, 0): power 2 / 3.
    cases.push_back({"ThreeChannels", runs({{3000, {1.0f, -1.0f, 0.0f}}}), 3, 48000.0, 0, 0, true, 0,
                     kDbTwoThirds, kDbTwoThirds, kDbTwoThirds, kDbTwoThirds});
    // Anti-phase channels do not cancel: power is per channel, not of a sum.
    cases.push_back({"AntiPhaseStereoDoesNotCancel", runs({{3000, {1.0f, -1.0f}}}), 2, 48000.0, 0, 0, true, 0,
                     kDbFull, kDbFull, kDbFull, kDbFull});

    // Silence and near silence: a peak 1 ms mean power at or below 1e-12 is
    // no hit (1e-6 amplitude gives power 1e-12 up to float rounding, and
    // 1e-7 gives 1e-14).
    cases.push_back({"Silence", runs({{4800, {0.0f}}}), 1, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"BelowSilenceFloor", runs({{4800, {1e-7f}}}), 1, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf,
                     -kInf});

    // Non-finite samples inside the range are a failed measurement even when
    // the hit itself is clean; outside the range they are never read.
    for (float bad : {nan, inf, -inf}) {
        auto audio = runs({{100, {0.0f}}, {3000, {1.0f}}, {100, {0.0f}}});
        audio[2000] = bad;
        cases.push_back({"NonFiniteInRange", audio, 1, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
        auto edges = runs({{100, {0.0f}}, {3000, {1.0f}}, {100, {0.0f}}});
        edges[50] = bad;
        edges[3150] = bad;
        cases.push_back({"NonFiniteOutsideRange", edges, 1, 48000.0, 100, 3100, true, 100, kDbFull, kDbFull,
                         kDbFull, kDbFull});
    }
    // One channel's NaN poisons the frame.
    {
        auto audio = runs({{3000, {1.0f, 1.0f}}});
        audio[2 * 1500 + 1] = nan;
        cases.push_back({"NonFiniteInOneChannel", audio, 2, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    }

    // Rates: 1000 and 768000 are measured, just outside is unusable.
    cases.push_back({"RateAtLowerLimit", runs({{200, {1.0f}}}), 1, 1000.0, 0, 0, true, 0, kDbFull, kDbFull, kDbFull,
                     kDbFull});
    cases.push_back({"RateBelowLimit", runs({{200, {1.0f}}}), 1, 999.9, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"RateAtUpperLimit", runs({{40000, {1.0f}}}), 1, 768000.0, 0, 0, true, 0, kDbFull, kDbFull,
                     kDbFull, kDbFull});
    cases.push_back({"RateAboveLimit", runs({{40000, {1.0f}}}), 1, 768000.5, 0, 0, false, 0, -kInf, -kInf, -kInf,
                     -kInf});
    cases.push_back({"RateNaN", runs({{3000, {1.0f}}}), 1, kNaN, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"RateInfinite", runs({{3000, {1.0f}}}), 1, kInf, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});

    // Ranges: end 0 and end = frames both mean the last frame; one past it,
    // an empty range and a reversed one are unusable.
    cases.push_back({"EndEqualsFrames", runs({{3000, {1.0f}}}), 1, 48000.0, 0, 3000, true, 0, kDbFull, kDbFull,
                     kDbFull, kDbFull});
    cases.push_back({"EndPastFrames", runs({{3000, {1.0f}}}), 1, 48000.0, 0, 3001, false, 0, -kInf, -kInf, -kInf,
                     -kInf});
    cases.push_back({"EmptyRange", runs({{3000, {1.0f}}}), 1, 48000.0, 5, 5, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"StartPastEnd", runs({{3000, {1.0f}}}), 1, 48000.0, 10, 5, false, 0, -kInf, -kInf, -kInf,
                     -kInf});
    cases.push_back({"StartAtFramesWithEndZero", runs({{3000, {1.0f}}}), 1, 48000.0, 3000, 0, false, 0, -kInf, -kInf,
                     -kInf, -kInf});

    // Shapes: no channels, an empty span, a span that is not whole frames.
    cases.push_back({"NoChannels", runs({{3000, {1.0f}}}), 0, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"EmptySpan", {}, 1, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf, -kInf});
    cases.push_back({"PartialFrame", runs({{3001, {1.0f}}}), 2, 48000.0, 0, 0, false, 0, -kInf, -kInf, -kInf,
                     -kInf});
    return cases;
}

TEST(HitMeasurement, MeasuresSyntheticHitsAsDefined) {
    const CancelCheck never;
    for (const HitCase& c : hitCases()) {
        SCOPED_TRACE(c.name);
        const Measurement m = measure(c.samples, c.channels, c.rate, c.start, c.end, never);
        EXPECT_EQ(m.status, 1u);
        EXPECT_TRUE(m.ok);
        EXPECT_FALSE(m.cancelled);
        EXPECT_EQ(m.hasValue, c.hasValue);
        EXPECT_EQ(m.onsetFrame, c.onset);
        for (auto [got, want] : {std::pair{m.window10Db, c.w10}, std::pair{m.window25Db, c.w25},
                                 std::pair{m.window50Db, c.w50}, std::pair{m.level, c.level}}) {
            if (std::isinf(want))
                EXPECT_EQ(got, want);
            else
                EXPECT_NEAR(got, want, kTol);
        }
    }
}

// The definition computed the slow way, with window sums from prefix sums in
// long double, for comparison with the sliding sums of `measure`.
struct Reference {
    bool hasValue = false;
    std::uint64_t onset = 0;
    double w10 = -kInf, w25 = -kInf, w50 = -kInf, level = -kInf;
};

Reference referenceMeasure(const std::vector<float>& samples, std::uint32_t channels, double rate,
                           std::uint64_t start, std::uint64_t end) {
    Reference r;
    const std::uint64_t frames = samples.size() / channels;
    if (end == 0) end = frames;
    std::vector<double> power(frames);
    for (std::uint64_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += double(samples[i * channels + c]) * samples[i * channels + c];
        power[i] = sum / channels;
    }
    std::vector<long double> prefix(frames + 1, 0.0L);
    for (std::uint64_t i = 0; i < frames; ++i) prefix[i + 1] = prefix[i] + power[i];
    // Sum of power over [max(from, i + 1 - len), i].
    auto window = [&](std::uint64_t from, std::uint64_t i, std::uint64_t len) {
        const std::uint64_t first = i + 1 >= from + len ? i + 1 - len : from;
        return static_cast<double>(prefix[i + 1] - prefix[first]);
    };
    auto lenOf = [&](double ms) { return std::max<std::uint64_t>(1, std::llround(ms * rate / 1000.0)); };
    const std::uint64_t f = lenOf(1.0);
    double peak = 0;
    for (std::uint64_t i = start; i < end; ++i) peak = std::max(peak, window(start, i, f) / f);
    if (peak <= 1e-12) return r;
    std::uint64_t onset = start;
    while (onset < end && power[onset] < 0.01 * peak) ++onset;
    if (onset == end) return r;
    r.onset = onset;
    const std::uint64_t scan = std::max<std::uint64_t>(1, std::min(lenOf(120.0), end - onset));
    double* out[3] = {&r.w10, &r.w25, &r.w50};
    const double ms[3] = {10.0, 25.0, 50.0};
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t len = lenOf(ms[k]);
        double best = 0;
        for (std::uint64_t l = 0; l < scan; ++l) best = std::max(best, window(onset, onset + l, len) / len);
        *out[k] = 10.0 * std::log10(best);
    }
    r.level = (r.w10 + 2 * r.w25 + r.w50) / 4;
    r.hasValue = true;
    return r;
}

// Decaying noise hits at assorted rates, channel counts and ranges, checked
// against the definition computed independently.
TEST(HitMeasurement, AgreesWithTheDefinitionOnNoiseHits) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double rates[] = {1000.0, 8000.0, 22050.5, 44100.0, 48000.0, 96000.0};
    for (int trial = 0; trial < 60; ++trial) {
        const double rate = rates[trial % 6];
        const std::uint32_t channels = 1 + trial % 3;
        const std::uint64_t frames = 200 + rng() % static_cast<std::uint32_t>(rate * 0.3);
        const std::uint64_t hitAt = rng() % frames;
        const float decay = 1.0f - 1.0f / static_cast<float>(1 + rng() % 4000);
        std::vector<float> audio(frames * channels);
        float env = 1.0f;
        for (std::uint64_t i = 0; i < frames; ++i) {
            if (i >= hitAt) env *= decay;
            const float gain = i < hitAt ? 0.002f : env;
            for (std::uint32_t c = 0; c < channels; ++c) audio[i * channels + c] = gain * noise(rng);
        }
        const std::uint64_t start = rng() % 3 == 0 ? rng() % frames : 0;
        const std::uint64_t end = rng() % 3 == 0 ? start + 1 + rng() % (frames - start) : 0;
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Reference want = referenceMeasure(audio, channels, rate, start, end);
        const Measurement got = measure(audio, channels, rate, start, end, {});
        EXPECT_EQ(got.hasValue, want.hasValue);
        EXPECT_EQ(got.onsetFrame, want.onset);
        EXPECT_NEAR(got.window10Db, want.w10, kTol);
        EXPECT_NEAR(got.window25Db, want.w25, kTol);
        EXPECT_NEAR(got.window50Db, want.w50, kTol);
        EXPECT_NEAR(got.level, want.level, kTol);
    }
}

// At 48 kHz the sine's samples are rounded to float, so the mean power of a
// whole period differs from 0.125 in about the eighth digit: the level is
// -9.0309 dB to that precision, and exactly what the definition gives for
// the stored samples.
TEST(HitMeasurement, HalfAmplitudeSineAt48kHz) {
    std::vector<float> audio(48000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * double(i) / 48000.0));
    const Measurement m = measure(audio, 1, 48000.0, 0, 0, {});
    const Reference want = referenceMeasure(audio, 1, 48000.0, 0, 0);
    ASSERT_TRUE(m.hasValue);
    EXPECT_EQ(m.onsetFrame, 1u);  // frame 0 is sin(0) = 0
    EXPECT_NEAR(m.level, kDbEighth, 1e-6);
    EXPECT_NEAR(m.level, want.level, kTol);
    EXPECT_NEAR(m.window10Db, want.w10, kTol);
}

TEST(HitMeasurement, InitialRecordIsCleared) {
    const Measurement m;
    EXPECT_EQ(m.status, 1u);
    EXPECT_FALSE(m.ok);
    EXPECT_FALSE(m.hasValue);
    EXPECT_FALSE(m.cancelled);
    EXPECT_EQ(m.level, -kInf);
    EXPECT_EQ(m.onsetFrame, 0u);
    EXPECT_EQ(m.window10Db, -kInf);
    EXPECT_EQ(m.window25Db, -kInf);
    EXPECT_EQ(m.window50Db, -kInf);
}

// 5000 silent frames, then a 3000-frame hit, at 48 kHz: the first pass polls
// at frames 0, 2048, 4096 and 6144 (calls 2 to 5), the onset search after
// the failing frames 0, 2048 and 4096 (calls 6 to 8), the window scan of 3000
// frames at 0 and 2048 (calls 9 and 10), and once more at the end (call 11).
TEST(HitMeasurement, CancelStopsAtEveryPollWithTheFieldsOfThatStage) {
    const auto audio = runs({{5000, {0.0f}}, {3000, {1.0f}}});
    struct Stage {
        int cancelAtCall;
        bool onsetSet;
        bool levelsSet;
    };
    const Stage stages[] = {{1, false, false}, {2, false, false}, {5, false, false},  {6, false, false},
                            {8, false, false}, {9, true, false},  {10, true, false}, {11, true, true}};
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.cancelAtCall);
        int calls = 0;
        const CancelCheck cancel = [&] { return ++calls == s.cancelAtCall; };
        const Measurement m = measure(audio, 1, 48000.0, 0, 0, cancel);
        EXPECT_EQ(calls, s.cancelAtCall);
        EXPECT_TRUE(m.cancelled);
        EXPECT_FALSE(m.ok);
        EXPECT_FALSE(m.hasValue);
        EXPECT_EQ(m.onsetFrame, s.onsetSet ? 5000u : 0u);
        if (s.levelsSet) {
            EXPECT_NEAR(m.window10Db, 0.0, kTol);
            EXPECT_NEAR(m.level, 0.0, kTol);
        } else {
            EXPECT_EQ(m.window10Db, -kInf);
            EXPECT_EQ(m.level, -kInf);
        }
    }

    int calls = 0;
    const CancelCheck counting = [&] { return ++calls == 0; };
    const Measurement done = measure(audio, 1, 48000.0, 0, 0, counting);
    EXPECT_EQ(calls, 11);
    EXPECT_TRUE(done.ok);
    EXPECT_TRUE(done.hasValue);
    EXPECT_EQ(done.onsetFrame, 5000u);
}

TEST(HitMeasurement, CancelAtFirstPollPrecedesTheInputChecks) {
    const CancelCheck always = [] { return true; };
    const Measurement m = measure({}, 0, kNaN, 0, 0, always);
    EXPECT_TRUE(m.cancelled);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m, (Measurement{.status = 1, .ok = false, .hasValue = false, .cancelled = true}));
}

// ---- The record in a sample row ----

fmt::Hash128 rowHash() {
    fmt::Hash128 h{};
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);
    return h;
}

// The row of the documented example: 48 kHz, 24 bits, stereo, 96000 frames,
// no playback keys.
fmt::SmplEntry exampleRow() {
    fmt::SmplEntry row;
    row.uid = 7;
    row.audi_uid = 8;
    row.rate = 48000;
    row.bits = 24;
    row.channels = 2;
    row.frames = 96000;
    row.plain_hash = rowHash();
    return row;
}

Measurement measured(double level, std::uint64_t onset) {
    Measurement m;
    m.ok = true;
    m.hasValue = true;
    m.level = level;
    m.onsetFrame = onset;
    m.window10Db = m.window25Db = m.window50Db = level;
    return m;
}

const std::string kHashHex = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";

TEST(HitMeasurementRecord, ExampleEncodesToTheDocumentedBytes) {
    fmt::SmplEntry row = exampleRow();
    writeMeasurement(row, measured(-12.5, 100));
    ASSERT_EQ(row.extras.size(), 1u);
    EXPECT_EQ(row.extras[0].key, 1002u);
    EXPECT_EQ(toHex(row.extras[0].value),
              toHex(hexBytes("8B 01 F5 F9 CA 40 18 64 50 " + kHashHex +
                             " 19 BB 80 18 18 02 1A 00 01 77 00 00 1A 00 01 77 00")));

    // Read back: version 1, final, the level and onset; no window levels.
    const Measurement back = readMeasurement(row);
    EXPECT_EQ(back, (Measurement{.status = 1, .ok = true, .hasValue = true, .cancelled = false, .level = -12.5,
                                 .onsetFrame = 100}));
}

TEST(HitMeasurementRecord, SurvivesTheSampleRowCodec) {
    fmt::SmplEntry row = exampleRow();
    row.playback_start = 50;
    row.playback_end = 90000;
    writeMeasurement(row, measured(-7.123456789, 4321));
    writeSortLock(row, true);
    const std::vector<fmt::SmplEntry> rows{row};
    auto decoded = fmt::decodeSmpl(fmt::encodeSmpl(rows));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_EQ(decoded.value().size(), 1u);
    EXPECT_EQ(decoded.value()[0], row);
    const Measurement back = readMeasurement(decoded.value()[0]);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.level, -7.123456789);  // a double that needs all 64 bits
    EXPECT_EQ(back.onsetFrame, 4321u);
    EXPECT_TRUE(readSortLock(decoded.value()[0]));
}

TEST(HitMeasurementRecord, RecordWithoutValueStoresHalfZero) {
    fmt::SmplEntry row = exampleRow();
    Measurement silent;
    silent.ok = true;
    silent.onsetFrame = 0;
    writeMeasurement(row, silent);
    ASSERT_EQ(row.extras.size(), 1u);
    EXPECT_EQ(toHex(row.extras[0].value),
              toHex(hexBytes("8B 01 F4 F9 00 00 00 50 " + kHashHex +
                             " 19 BB 80 18 18 02 1A 00 01 77 00 00 1A 00 01 77 00")));
    const Measurement back = readMeasurement(row);
    EXPECT_TRUE(back.ok);
    EXPECT_FALSE(back.hasValue);
    EXPECT_EQ(back.level, -kInf);
}

TEST(HitMeasurementRecord, AbsentRowKeysAreWrittenAsTheirDefaults) {
    fmt::SmplEntry row;
    row.plain_hash = rowHash();
    Measurement silent;
    silent.ok = true;
    writeMeasurement(row, silent);
    // Rate 44100 (19 AC 44), bits 16, channels 1, frames 0, start 0 and
    // end = frames = 0.
    ASSERT_EQ(row.extras.size(), 1u);
    EXPECT_EQ(toHex(row.extras[0].value),
              toHex(hexBytes("8B 01 F4 F9 00 00 00 50 " + kHashHex + " 19 AC 44 10 01 00 00 00")));

    // With an absent end the range ends at the frames: an onset inside it is
    // stored, and the stored end is the frame count.
    row.frames = 1000;
    writeMeasurement(row, measured(-6.0, 999));
    ASSERT_EQ(row.extras.size(), 1u);
    // Half -6.0 is C6 00; onset 999 is 19 03 E7; frames and end 1000 are 19 03 E8.
    EXPECT_EQ(toHex(row.extras[0].value), toHex(hexBytes("8B 01 F5 F9 C6 00 19 03 E7 50 " + kHashHex +
                                                        " 19 AC 44 10 01 19 03 E8 00 19 03 E8")));
}

TEST(HitMeasurementRecord, ExtrasStayInKeyOrder) {
    fmt::SmplEntry row = exampleRow();
    row.extras.push_back(fmt::RawKv{2000, hexBytes("01")});
    row.extras.push_back(fmt::makeRoomLinksKv({1, 2, 3}));
    writeSortLock(row, true);
    writeMeasurement(row, measured(-12.5, 100));
    std::vector<std::uint64_t> keys;
    for (const auto& kv : row.extras) keys.push_back(kv.key);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{26, 1002, 1003, 2000}));
    EXPECT_EQ(toHex(row.extras[2].value), "F5");

    // Rewriting replaces rather than adds.
    writeMeasurement(row, measured(-3.0, 200));
    writeSortLock(row, true);
    keys.clear();
    for (const auto& kv : row.extras) keys.push_back(kv.key);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{26, 1002, 1003, 2000}));
    EXPECT_EQ(readMeasurement(row).onsetFrame, 200u);

    // An unlocked row carries no key at all, never a false.
    writeSortLock(row, false);
    keys.clear();
    for (const auto& kv : row.extras) keys.push_back(kv.key);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{26, 1002, 2000}));
    EXPECT_FALSE(readSortLock(row));
}

TEST(HitMeasurementRecord, RecordsThatAreNotFinalAreNotStoredAndRemoveTheOldOne) {
    Measurement cancelled = measured(-10, 100);
    cancelled.cancelled = true;
    cancelled.ok = false;
    Measurement notFinal = measured(-10, 100);
    notFinal.ok = false;
    Measurement otherVersion = measured(-10, 100);
    otherVersion.status = 2;
    Measurement nanLevel = measured(kNaN, 100);
    Measurement infLevel = measured(kInf, 100);
    Measurement onsetBeforeRange = measured(-10, 10);
    Measurement onsetAtRangeEnd = measured(-10, 90000);
    struct Case {
        const char* name;
        Measurement record;
        bool rowHasHash;
    } cases[] = {{"Cancelled", cancelled, true},
                 {"NotFinal", notFinal, true},
                 {"OtherVersion", otherVersion, true},
                 {"NaNLevel", nanLevel, true},
                 {"InfiniteLevel", infLevel, true},
                 {"OnsetBeforeRange", onsetBeforeRange, true},
                 {"OnsetAtRangeEnd", onsetAtRangeEnd, true},
                 {"RowWithoutHash", measured(-10, 100), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt::SmplEntry row = exampleRow();
        row.playback_start = 50;
        row.playback_end = 90000;
        writeMeasurement(row, measured(-20, 100));
        ASSERT_EQ(row.extras.size(), 1u);
        if (!c.rowHasHash) row.plain_hash.reset();
        writeMeasurement(row, c.record);
        EXPECT_TRUE(row.extras.empty());
        EXPECT_FALSE(readMeasurement(row).ok);
    }
}

TEST(HitMeasurementRecord, StaleRecordIsNotUsed) {
    struct Case {
        const char* name;
        void (*change)(fmt::SmplEntry&);
    } cases[] = {
        {"HashChanged", [](fmt::SmplEntry& r) { (*r.plain_hash)[3] ^= 1; }},
        {"HashRemoved", [](fmt::SmplEntry& r) { r.plain_hash.reset(); }},
        {"RateChanged", [](fmt::SmplEntry& r) { r.rate = 44100; }},
        {"RateRemoved", [](fmt::SmplEntry& r) { r.rate.reset(); }},
        {"BitsChanged", [](fmt::SmplEntry& r) { r.bits = 16; }},
        {"ChannelsChanged", [](fmt::SmplEntry& r) { r.channels = 1; }},
        {"FramesChanged", [](fmt::SmplEntry& r) { r.frames = 96001; }},
        {"PlaybackStartSet", [](fmt::SmplEntry& r) { r.playback_start = 1; }},
        {"PlaybackEndSet", [](fmt::SmplEntry& r) { r.playback_end = 95999; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt::SmplEntry row = exampleRow();
        writeMeasurement(row, measured(-12.5, 100));
        ASSERT_TRUE(readMeasurement(row).ok);
        c.change(row);
        const Measurement back = readMeasurement(row);
        EXPECT_EQ(back, Measurement{});
    }

    // Writing the defaults explicitly changes nothing: the record compares
    // the values the keys stand for.
    fmt::SmplEntry row;
    row.plain_hash = rowHash();
    row.frames = 500;
    writeMeasurement(row, measured(-1.0, 10));
    row.rate = 44100;
    row.bits = 16;
    row.channels = 1;
    row.playback_start = 0;
    row.playback_end = 500;
    EXPECT_TRUE(readMeasurement(row).hasValue);
}

TEST(HitMeasurementRecord, MalformedStoredRecordsAreRefused) {
    const std::string tail = " 50 " + kHashHex + " 19 BB 80 18 18 02 1A 00 01 77 00 00 1A 00 01 77 00";
    struct Case {
        const char* name;
        std::string hex;
    } cases[] = {
        {"Accepted", "8B 01 F5 F9 CA 40 18 64" + tail},
        {"TenItems", "8A 01 F5 F9 CA 40 18 64" + tail},
        {"VersionTwo", "8B 02 F5 F9 CA 40 18 64" + tail},
        {"FlagNotBool", "8B 01 01 F9 CA 40 18 64" + tail},
        {"LevelNaN", "8B 01 F5 F9 7E 00 18 64" + tail},
        {"LevelInfinite", "8B 01 F5 F9 7C 00 18 64" + tail},
        {"LevelNotFloat", "8B 01 F5 0C 18 64" + tail},
        {"OnsetNegative", "8B 01 F5 F9 CA 40 20" + tail},
        {"ShortHash", "8B 01 F5 F9 CA 40 18 64 4F " + kHashHex.substr(0, kHashHex.size() - 3) +
                          " 19 BB 80 18 18 02 1A 00 01 77 00 00 1A 00 01 77 00"},
        {"TrailingByte", "8B 01 F5 F9 CA 40 18 64" + tail + " 00"},
        {"OnsetAtPlaybackEnd", "8B 01 F5 F9 CA 40 1A 00 01 77 00" + tail},
        {"NotAnArray", "F5"},
        {"Empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt::SmplEntry row = exampleRow();
        row.extras.push_back(fmt::RawKv{1002, hexBytes(c.hex)});
        const bool accepted = std::string(c.name) == "Accepted";
        EXPECT_EQ(readMeasurement(row).ok, accepted);
    }

    // An onset at or after the end is harmless when there is no value.
    fmt::SmplEntry row = exampleRow();
    row.extras.push_back(fmt::RawKv{1002, hexBytes("8B 01 F4 F9 00 00 1A 00 01 77 00" + tail)});
    EXPECT_TRUE(readMeasurement(row).ok);

    // Only the first entry counts.
    fmt::SmplEntry twice = exampleRow();
    twice.extras.push_back(fmt::RawKv{1002, hexBytes("8A 01")});
    twice.extras.push_back(fmt::RawKv{1002, hexBytes("8B 01 F5 F9 CA 40 18 64" + tail)});
    EXPECT_FALSE(readMeasurement(twice).ok);
}

TEST(HitMeasurementRecord, SortLockReadsOnlyAWholeBool) {
    struct Case {
        const char* name;
        std::vector<fmt::RawKv> extras;
        bool locked;
    } cases[] = {
        {"Absent", {}, false},
        {"True", {{1003, hexBytes("F5")}}, true},
        {"False", {{1003, hexBytes("F4")}}, false},
        {"NotBool", {{1003, hexBytes("01")}}, false},
        {"TrailingByte", {{1003, hexBytes("F5 00")}}, false},
        {"FirstEntryCounts", {{1003, hexBytes("F4")}, {1003, hexBytes("F5")}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt::SmplEntry row;
        row.extras = c.extras;
        EXPECT_EQ(readSortLock(row), c.locked);
    }
}

TEST(HitMeasurementRecord, EraseMetadataRemovesEveryEntryOfTheKey) {
    fmt::SmplEntry row;
    row.extras = {{5, hexBytes("01")}, {1002, hexBytes("02")}, {9, hexBytes("03")}, {1002, hexBytes("04")}};
    eraseMetadata(row, 1002);
    ASSERT_EQ(row.extras.size(), 2u);
    EXPECT_EQ(row.extras[0].key, 5u);
    EXPECT_EQ(row.extras[1].key, 9u);
}

TEST(HitMeasurementRecord, MeasuredHitRoundTripsThroughTheRow) {
    // The road of a real hit: measured over the row's playback range, stored,
    // read back with its level and onset intact.
    const auto audio = runs({{1000, {0.0f, 0.0f}}, {3000, {0.5f, 0.5f}}, {1000, {0.0f, 0.0f}}});
    fmt::SmplEntry row;
    row.plain_hash = rowHash();
    row.rate = 48000;
    row.channels = 2;
    row.bits = 32;
    row.frames = 5000;
    row.playback_start = 500;
    row.playback_end = 4500;
    const Measurement m = measure(audio, 2, 48000.0, 500, 4500, {});
    ASSERT_TRUE(m.hasValue);
    writeMeasurement(row, m);
    const Measurement back = readMeasurement(row);
    EXPECT_TRUE(back.hasValue);
    EXPECT_EQ(back.level, m.level);
    EXPECT_NEAR(back.level, kDbQuarter, kTol);
    EXPECT_EQ(back.onsetFrame, 1000u);
}

}  // namespace
}  // namespace tw6::lib::hitsort
