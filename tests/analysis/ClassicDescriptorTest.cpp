#include "analysis/ClassicDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tw6::lib::ClassicDescriptor;
using tw6::lib::DrumType;
using tw6::lib::physicalClassic;

constexpr double kRate = 44100.0;

// A decaying tone (optionally with a noisy attack), starting at sample 0.
std::vector<float> drumHit(std::size_t length, double hz, double tau, float noise = 0.0f, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double body = std::sin(2 * std::numbers::pi * hz * t) * std::exp(-t / tau);
        x[i] = static_cast<float>(0.8 * body) + noise * d(rng) * static_cast<float>(std::exp(-t / 0.01));
    }
    return x;
}

bool sameBits(const ClassicDescriptor& a, const ClassicDescriptor& b) {
    return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

double log2p(double v) { return std::log2(std::max(v, 0.0) + 1.0); }

const DrumType kAllTypes[] = {DrumType::Kick, DrumType::Snare, DrumType::HiHat, DrumType::Tom,
                              DrumType::Cymbal, DrumType::Unknown, static_cast<DrumType>(7)};

TEST(ClassicDescriptor, SameBitsTwiceAndOnAnotherThread) {
    const std::vector<float> hit = drumHit(60000, 180, 0.12, 0.5f, 3);
    for (DrumType type : kAllTypes) {
        SCOPED_TRACE(static_cast<int>(type));
        const ClassicDescriptor first = physicalClassic(hit, type);
        const ClassicDescriptor second = physicalClassic(hit, type);
        EXPECT_TRUE(sameBits(first, second));
        ClassicDescriptor elsewhere{};
        std::thread([&] { elsewhere = physicalClassic(hit, type); }).join();
        EXPECT_TRUE(sameBits(first, elsewhere));
        for (double v : first) EXPECT_TRUE(std::isfinite(v));
    }
    // Several threads at once, each with its own plans and windows.
    const ClassicDescriptor want = physicalClassic(hit, DrumType::Tom);
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < 3; ++i) all = all && sameBits(physicalClassic(hit, DrumType::Tom), want);
            ok[static_cast<std::size_t>(t)] = all ? 1 : 0;
        });
    }
    for (auto& th : threads) th.join();
    for (int v : ok) EXPECT_EQ(v, 1);
}

TEST(ClassicDescriptor, EmptyAndSilentHits) {
    const std::vector<float> empty;
    const std::vector<float> zeros(5000, 0.0f);
    for (const std::vector<float>* hit : {&empty, &zeros}) {
        const ClassicDescriptor d = physicalClassic(*hit, DrumType::Snare);
        for (std::size_t i = 0; i <= 27; ++i) EXPECT_EQ(d[i], 0.0) << i;
        for (std::size_t i = 28; i <= 36; ++i) EXPECT_DOUBLE_EQ(d[i], -6.0) << i;
        for (std::size_t i = 37; i <= 49; ++i) EXPECT_NEAR(d[i], 0.0, 1e-12) << i;  // cosine sums of a constant
        for (std::size_t i = 50; i <= 56; ++i) EXPECT_EQ(d[i], 0.0) << i;
    }
}

TEST(ClassicDescriptor, ShortHitIsOneZeroPaddedFrame) {
    const std::vector<float> hit = drumHit(700, 300, 0.005, 0.3f);
    const ClassicDescriptor d = physicalClassic(hit, DrumType::Snare);
    for (std::size_t i = 16; i <= 23; ++i) EXPECT_EQ(d[i], 0.0) << i;  // no spread over one frame
    EXPECT_EQ(d[26], d[24]);
    EXPECT_EQ(d[27], d[25]);
    EXPECT_EQ(d[24], d[8]);  // the mean centroid of the only frame
    EXPECT_GT(d[8], 0.0);

    // A single impulse: the 10 % and 90 % crossings coincide.
    std::vector<float> impulse(3000, 0.0f);
    impulse[100] = -0.5f;
    EXPECT_EQ(physicalClassic(impulse, DrumType::Kick)[0], -4.0);
}

// Values 8, 28 to 36 and 37 to 49 of a one-frame hit, computed here from the
// definitions with a direct DFT.
TEST(ClassicDescriptor, OneFrameSpectrumValuesMatchTheDefinition) {
    const std::vector<float> hit = drumHit(900, 700, 0.004, 0.6f, 9);
    float peak = 0;
    for (float v : hit) peak = std::max(peak, std::fabs(v));
    std::size_t t = 0;
    while (!(std::fabs(hit[t]) >= 0.1f * peak)) ++t;
    std::vector<float> y(hit.begin() + static_cast<std::ptrdiff_t>(t > 32 ? t - 32 : 0), hit.end());
    const float scale = 1.0f / peak;
    for (float& v : y) v *= scale;

    std::vector<double> P(513);
    for (std::size_t k = 0; k < 513; ++k) {
        long double re = 0, im = 0;
        for (std::size_t i = 0; i < y.size() && i < 1024; ++i) {
            const float w = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 1024.0));
            const long double v = y[i] * w;
            const long double a = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((i * k) % 1024) / 1024.0L;
            re += v * std::cos(a);
            im += v * std::sin(a);
        }
        P[k] = static_cast<double>(re * re + im * im);
    }
    auto f = [](std::size_t k) { return static_cast<double>(k) * 44100.0 / 1024.0; };

    const ClassicDescriptor d = physicalClassic(hit, DrumType::Snare);

    double A = 0, c = 0;
    for (std::size_t k = 0; k < 513; ++k) {
        A += std::sqrt(P[k]);
        c += f(k) * std::sqrt(P[k]);
    }
    EXPECT_NEAR(d[8], log2p(c / A), 1e-6);

    const double edges[] = {30, 80, 150, 300, 600, 1200, 2500, 5000, 10000, 20000};
    double E[9] = {}, total = 1e-12;
    for (std::size_t k = 0; k < 513; ++k)
        for (int b = 0; b < 9; ++b)
            if (f(k) >= edges[b] && f(k) < edges[b + 1]) E[b] += P[k];
    for (double e : E) total += e;
    for (int b = 0; b < 9; ++b) EXPECT_NEAR(d[static_cast<std::size_t>(28 + b)], std::log10(E[b] / total + 1e-6), 1e-6) << b;

    // Mel triangles between 28 edges from 30 Hz to 16 kHz; DCT-II of the log energies.
    auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
    std::vector<double> e(28);
    for (int i = 0; i < 28; ++i) e[static_cast<std::size_t>(i)] = hz(mel(30.0) + i * (mel(16000.0) - mel(30.0)) / 27.0);
    std::vector<double> L(26);
    for (std::size_t b = 0; b < 26; ++b) {
        double acc = 0;
        for (std::size_t k = 0; k < 513; ++k) {
            double w = 0;
            if (f(k) > e[b] && f(k) <= e[b + 1]) w = (f(k) - e[b]) / (e[b + 1] - e[b]);
            else if (f(k) > e[b + 1] && f(k) < e[b + 2]) w = (e[b + 2] - f(k)) / (e[b + 2] - e[b + 1]);
            acc += w * P[k];
        }
        L[b] = std::log(acc + 1e-12);
    }
    for (int q = 1; q <= 13; ++q) {
        double cq = 0;
        for (int b = 0; b < 26; ++b) cq += L[static_cast<std::size_t>(b)] * std::cos(std::numbers::pi * q * (b + 0.5) / 26.0);
        EXPECT_NEAR(d[static_cast<std::size_t>(36 + q)], std::sqrt(2.0 / 26.0) * cq, 1e-5) << q;
    }
}

TEST(ClassicDescriptor, AttackAndDecayValues) {
    // A clean exponential decay of 50 ms: the envelope falls 8.686 dB per time
    // constant, -173.7 dB/s, with a fit that hardly deviates.
    const std::vector<float> hit = drumHit(30000, 2000, 0.05);
    const ClassicDescriptor d = physicalClassic(hit, DrumType::Snare);
    EXPECT_NEAR(d[5], -20.0 / std::log(10.0) / 0.05, 5.0);
    EXPECT_LT(d[6], 1.0);
    // Within the first 50 ms the energy of the first 5 ms is a known share.
    double e5 = 0, e50 = 0;
    for (std::size_t i = 0; i < 2205; ++i) {
        const double v = hit[i];
        e50 += v * v;
        if (i < 220) e5 += v * v;
    }
    EXPECT_NEAR(d[1], e5 / e50, 1e-6);
    // The attack of a 2 kHz tone reaches 90 % within a quarter period.
    EXPECT_LT(d[0], std::log10(0.5e-3));
    // Band balance: the nine shares add up to the whole (each plus 1e-6).
    double shares = 0;
    for (std::size_t i = 28; i <= 36; ++i) shares += std::pow(10.0, d[i]) - 1e-6;
    EXPECT_NEAR(shares, 1.0, 1e-6);
    EXPECT_GT(d[31 + 1], d[28]);  // 2 kHz lies in [1200, 2500), far above [30, 80)
}

TEST(ClassicDescriptor, WindowsFollowTheDrumType) {
    // A sustained tone never decays by 40 dB within any window, so the decay
    // end is the window's own length: floor(W / 256) blocks of 256 samples.
    const std::vector<float> hit = drumHit(60000, 440, 100.0);
    const double dt = 256.0 / kRate;
    struct Case {
        DrumType type;
        int blocks;
    } cases[] = {
        {DrumType::Kick, 26460 / 256},   {DrumType::Snare, 17640 / 256},  {DrumType::HiHat, 52920 / 256},
        {DrumType::Tom, 26460 / 256},    {DrumType::Cymbal, 52920 / 256}, {DrumType::Unknown, 17640 / 256},
        {static_cast<DrumType>(7), 17640 / 256},
    };
    for (const Case& c : cases) {
        const ClassicDescriptor d = physicalClassic(hit, c.type);
        EXPECT_DOUBLE_EQ(d[4], c.blocks * dt) << static_cast<int>(c.type);
    }
}

TEST(ClassicDescriptor, LowResonanceRangeFollowsTheDrumType) {
    // An 80 Hz body: inside the kick (40-250 Hz) and tom (60-400 Hz) ranges,
    // below the others' (100-600 Hz), whose strongest bin is then their lowest
    // and whose value 53 falls back to the power-weighted mean frequency.
    const std::vector<float> hit = drumHit(40000, 80, 0.3);
    struct Case {
        DrumType type;
        bool peakInside;
    } cases[] = {
        {DrumType::Kick, true},    {DrumType::Tom, true},      {DrumType::Snare, false},
        {DrumType::HiHat, false},  {DrumType::Cymbal, false},  {static_cast<DrumType>(9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const ClassicDescriptor d = physicalClassic(hit, c.type);
        if (c.peakInside) {
            EXPECT_NEAR(d[53], log2p(80.0), 0.05);
            EXPECT_GT(d[54], 10.0);
        } else {
            EXPECT_GT(d[53], log2p(100.0));
            EXPECT_EQ(d[54], 0.0);
        }
    }
    // The low peak of the averaged spectrum sits at 80 Hz (value 50).
    EXPECT_NEAR(physicalClassic(hit, DrumType::Kick)[50], log2p(80.0), 0.1);
}

TEST(ClassicDescriptor, PeaksOnTheRangeEdgesFallBack) {
    // Strongest low bin 23 (990.5 Hz): the low peak does not count.
    const std::vector<float> high = drumHit(30000, 23 * kRate / 1024, 0.3);
    const ClassicDescriptor dh = physicalClassic(high, DrumType::Snare);
    EXPECT_EQ(dh[50], 0.0);
    EXPECT_EQ(dh[51], 0.0);
    EXPECT_EQ(dh[52], 0.0);

    // A kick whose strongest bin in 4..23 of the 4096-point spectrum is 4.
    const std::vector<float> deep = drumHit(30000, 4 * kRate / 4096, 1.0);
    const ClassicDescriptor dk = physicalClassic(deep, DrumType::Kick);
    EXPECT_EQ(dk[54], 0.0);
    EXPECT_GT(dk[53], 0.0);
    EXPECT_LT(dk[53], log2p(250.0));
}

TEST(ClassicDescriptor, LeadingSilenceAndLevelDoNotMatter) {
    // Conditioning cuts to 32 samples before the first sample within 20 dB of
    // the peak and normalises the peak: a delayed, quieter copy is the same hit.
    const std::vector<float> hit = drumHit(20000, 150, 0.08, 0.4f);
    std::vector<float> later(5000, 0.0f);
    for (float v : hit) later.push_back(v * 0.25f);
    std::vector<float> padded(32, 0.0f);
    padded.insert(padded.end(), hit.begin(), hit.end());
    const ClassicDescriptor a = physicalClassic(padded, DrumType::Tom);
    const ClassicDescriptor b = physicalClassic(later, DrumType::Tom);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4 * (1 + std::fabs(a[i]))) << i;
}

TEST(ClassicDescriptor, NonFiniteSamplesDoNotBreakIt) {
    std::vector<float> hit = drumHit(20000, 150, 0.08);
    hit[500] = std::numeric_limits<float>::quiet_NaN();
    hit[900] = std::numeric_limits<float>::infinity();
    const ClassicDescriptor d = physicalClassic(hit, DrumType::Kick);  // no crash, no undefined behaviour
    EXPECT_EQ(d.size(), 57u);
}

}  // namespace
