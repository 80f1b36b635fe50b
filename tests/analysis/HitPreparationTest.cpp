#include "analysis/HitPreparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tw6::lib {
namespace {

std::vector<float> sineAt(std::size_t n, double hz, std::uint32_t rate, float amplitude = 0.5f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

TEST(Resample, LengthIsTheCeilingOfTheRatio) {
    struct Case {
        std::uint32_t rate;
        std::size_t in;
        std::size_t out;
    };
    const Case cases[] = {
        {48000, 4800, 4410},   // 100 ms
        {48000, 1, 1},         // ceil(147 / 160)
        {22050, 1000, 2000},
        {96000, 9600, 4410},
        {8000, 3, 17},         // ceil(3 * 441 / 80)
        {384000, 384000, 44100},
        {1000, 10, 441},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(resampleTo44100(std::vector<float>(c.in, 0.25f), c.rate).size(), c.out);
    }
}

TEST(Resample, TheAnalysisRateIsCopied) {
    const auto x = sineAt(500, 440.0, 44100);
    EXPECT_EQ(resampleTo44100(x, 44100), x);
}

TEST(Resample, UnitGainAwayFromTheEdges) {
    // The filter is normalised per phase: a constant stays itself once the
    // window no longer hangs over either end.
    for (std::uint32_t rate : {48000u, 22050u, 32000u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto y = resampleTo44100(std::vector<float>(rate / 10, 0.5f), rate);
        for (std::size_t j = y.size() / 4; j < 3 * y.size() / 4; ++j) ASSERT_NEAR(y[j], 0.5f, 2e-3f) << j;
    }
}

TEST(Resample, DoublingKeepsTheOriginalSamples) {
    // From 22050 Hz every second output lands on an input sample, where the
    // sinc passes only that sample.
    const auto x = sineAt(2000, 1000.0, 22050);
    const auto y = resampleTo44100(x, 22050);
    for (std::size_t i = 100; i < 1900; ++i) ASSERT_NEAR(y[2 * i], x[i], 2e-3f) << i;
}

TEST(Resample, ATonePassesAtItsFrequency) {
    const auto y = resampleTo44100(sineAt(48000, 1000.0, 48000), 48000);
    ASSERT_EQ(y.size(), 44100u);
    const auto expected = sineAt(44100, 1000.0, 44100);
    for (std::size_t j = 1000; j < 43000; ++j) ASSERT_NEAR(y[j], expected[j], 5e-3f) << j;
}

TEST(Resample, SameInputSameBits) {
    const auto x = sineAt(4800, 330.0, 48000);
    EXPECT_EQ(resampleTo44100(x, 48000), resampleTo44100(x, 48000));
}

TEST(OnsetAlignment, KeepsTwoMillisecondsBeforeTheSteepestRise) {
    struct Case {
        const char* name;
        std::size_t silence;  // samples before a constant burst
        std::size_t length;
        std::size_t removed;
    };
    const Case cases[] = {
        // The burst fills block 45 whole: 22 * 45 - 88 = 902 samples go.
        {"burst on a block boundary", 990, 3000, 902},
        // The burst covers half of block 45: its rise still beats block 46's.
        {"burst inside a block", 1001, 3000, 902},
        // 22 * b below 89: nothing is removed.
        {"early burst", 66, 3000, 0},
        {"no rise at all", 3000, 3000, 0},
        {"shorter than 88 samples is left alone", 40, 87, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(c.length, 0.0f);
        for (std::size_t i = c.silence; i < c.length; ++i) x[i] = 0.5f;
        std::vector<float> aligned = x;
        alignOnset(aligned);
        ASSERT_EQ(aligned.size(), c.length - c.removed);
        EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), x.begin() + static_cast<std::ptrdiff_t>(c.removed)));
    }
}

TEST(OnsetAlignment, TheFirstOfEqualRisesWins) {
    // Two identical steps: silence to 0.25 at block 10, 0.25 to 0.5 at block 20
    // (in level, both rise by the same amount).
    std::vector<float> x(1000, 0.0f);
    for (std::size_t i = 220; i < 440; ++i) x[i] = 0.25f;
    for (std::size_t i = 440; i < 1000; ++i) x[i] = 0.5f;
    alignOnset(x);
    EXPECT_EQ(x.size(), 1000u - (220 - 88));
}

TEST(PrepareHit, RefusesWhatTheAnalysisCannotTake) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Pa6 hit;
        const char* message;
    };
    const Case cases[] = {
        {"rate below 1000", {{0.5f}, 999}, "analysis sample rate outside 1000..384000"},
        {"rate above 384000", {{0.5f}, 384001}, "analysis sample rate outside 1000..384000"},
        {"the rate is checked before emptiness", {{}, 0}, "analysis sample rate outside 1000..384000"},
        {"more than five seconds", {std::vector<float>(5001, 0.1f), 1000}, "analysis resampling input exceeds five seconds"},
        {"NaN", {{0.1f, nan, 0.1f}, 44100}, "nonfinite analysis input"},
        {"infinity", {{-inf}, 48000}, "nonfinite analysis input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = prepareHit(c.hit);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, c.message);
    }
    // Exactly five seconds and the edge rates are taken.
    {
        // A step to a value near the float maximum: the filter's ringing
        // overshoots it, and the finite input overflows in the resampler.
        std::vector<float> loud(6000, 0.0f);
        std::fill(loud.begin() + 3000, loud.end(), 3.4e38f);
        auto r = prepareHit({loud, 63176});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, "analysis resampling overflowed");
        // The same values at 44100 Hz are not resampled and come out finite.
        auto copied = prepareHit({loud, 44100});
        ASSERT_TRUE(copied.ok()) << copied.error().message;
        for (float v : copied.value()) ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(prepareHit({std::vector<float>(5000, 0.1f), 1000}).ok());
    EXPECT_TRUE(prepareHit({std::vector<float>(100, 0.1f), 384000}).ok());
}

TEST(PrepareHit, DropsEmptyAndSilentHits) {
    for (const Pa6& hit : {Pa6{{}, 44100}, Pa6{std::vector<float>(5000, 0.0f), 44100},
                           Pa6{std::vector<float>(5000, 5e-10f), 44100}}) {
        auto r = prepareHit(hit);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_TRUE(r->empty());
    }
}

TEST(PrepareHit, NormalisesToPeakOneAndKeepsTwoSeconds) {
    std::vector<float> x(150000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.25f * static_cast<float>(std::sin(0.01 * double(i)) * std::exp(-double(i) / 40000.0));
    auto r = prepareHit({x, 44100});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), kMaxPreparedSamples);
    float peak = 0;
    for (float v : r.value()) peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(peak, 1.0f);
}

// A hit that starts 30 samples in (inside the second onset block) and
// decays: its steepest rise lies too early for anything to be removed.
std::vector<float> decay(std::size_t n) {
    std::vector<float> x(n, 0.0f);
    for (std::size_t i = 30; i < n; ++i) x[i] = 0.8f * static_cast<float>(std::exp(-double(i) / 2000.0));
    return x;
}

TEST(PrepareHit, ResamplesBeforeAligning) {
    // 100 ms at 48 kHz becomes 4410 samples, all kept.
    auto r = prepareHit({decay(4800), 48000});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), 4410u);
    // 1023 samples at 44.1 kHz stay 1023: too short for the caller to use.
    auto shortHit = prepareHit({decay(1023), 44100});
    ASSERT_TRUE(shortHit.ok());
    EXPECT_EQ(shortHit->size(), 1023u);
}

}  // namespace
}  // namespace tw6::lib
