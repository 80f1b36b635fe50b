/*
 * Checks how a region of a sample is rendered and how its peak and RMS are measured. Both work on
 * a non-owning view of interleaved floats, and a region may reach past either end of the source,
 * where it reads as silence. A table of cases pairs each edit with values computed from the
 * source, and separate tests cover refused regions, fade lengths, the channel limit of DC removal
 * and very long regions. Rendering returns its samples, while the level function writes to two
 * output arguments and measures before gain and fades.
 */
#include "editing/SampleEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::lib::trim::SampleSource;

// The default rate of 1000 Hz makes one millisecond one frame, so fade lengths in the tables read
// as frame counts. channels must not be 0, because the frame count is divided by it, and data must
// outlive the view.
SampleSource viewOf(const std::vector<float>& data, int channels, int rate = 1000) {
    return SampleSource{data.data(), static_cast<std::int64_t>(data.size() / static_cast<std::size_t>(channels)),
                        channels, rate};
}

// end is exclusive, so the region holds end - start frames. start may be negative and end may lie
// past the source.
SampleEdit region(std::int64_t start, std::int64_t end) {
    SampleEdit e;
    e.start = start;
    e.end = end;
    return e;
}

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
double smooth(double t) { return 0.5 - 0.5 * std::cos(std::numbers::pi * t); }

// Mono ramp 0.1, 0.2, ... and a stereo buffer whose right channel is the
// negated left plus 0.05.
const std::vector<float> kMono = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
const std::vector<float> kStereo = {0.1f, -0.05f, 0.2f, -0.15f, 0.3f, -0.25f, 0.4f, -0.35f};

// The case owns its samples, so a source built in an inner block of renderCases stays valid when
// the view is made later.
struct RenderCase {
    std::string what;
    std::vector<float> source;
    int channels;
    SampleEdit edit;
    // Expected output, computed from the source values by the rule being shown.
    std::vector<double> expected;
};

std::vector<RenderCase> renderCases() {
    const auto& m = kMono;
    const auto& s = kStereo;
    std::vector<RenderCase> cases;
    cases.push_back({"whole region as-is", m, 1, region(0, 8), {m.begin(), m.end()}});
    {
        SampleEdit e = region(2, 5);
        e.gainDb = 6.0;
        const double g = dbToGain(6.0);
        cases.push_back({"region with gain", m, 1, e, {m[2] * g, m[3] * g, m[4] * g}});
    }
    // Twelve frames come out for eight in the source: frames -2, -1, 8 and 9 are zeros and the
    // rest keep their places.
    cases.push_back({"region past both ends is silent there", m, 1, region(-2, 10),
                     {0, 0, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], 0, 0}});
    {
        SampleEdit e = region(1, 4);
        e.reverse = true;
        cases.push_back({"reverse reads the region backwards", m, 1, e, {m[3], m[2], m[1]}});
    }
    {
        // Reading backwards from frame 9 meets the two missing frames first, so the silence moves
        // to the front.
        SampleEdit e = region(6, 10);
        e.reverse = true;
        cases.push_back({"reverse past the end starts silent", m, 1, e, {0, 0, m[7], m[6]}});
    }
    {
        // Step i of an n-frame fade has t = (i + 1) / (n + 1). Three frames give 0.25, 0.5 and
        // 0.75, so the first frame is not fully silent and the frame after the fade is the first
        // at full level.
        SampleEdit e = region(0, 8);
        e.fadeInMs = 3.0;  // 3 frames at 1000 Hz
        e.fadeShape = kFadeLinear;
        cases.push_back({"linear fade-in", m, 1, e, {m[0] * 0.25, m[1] * 0.5, m[2] * 0.75, m[3], m[4], m[5], m[6], m[7]}});
    }
    {
        SampleEdit e = region(0, 8);
        e.fadeOutMs = 3.0;
        e.fadeShape = kFadeLinear;
        cases.push_back({"linear fade-out", m, 1, e, {m[0], m[1], m[2], m[3], m[4], m[5] * 0.75, m[6] * 0.5, m[7] * 0.25}});
    }
    {
        // The exponential shape squares t: 1/3 and 2/3 become 1/9 and 4/9.
        SampleEdit e = region(0, 8);
        e.fadeInMs = 2.0;
        e.fadeShape = kFadeExponential;
        cases.push_back({"exponential fade-in", m, 1, e,
                         {m[0] / 9.0, m[1] * 4.0 / 9.0, m[2], m[3], m[4], m[5], m[6], m[7]}});
    }
    // Shape 7 must render exactly as the smooth shape does.
    for (std::uint32_t shape : {kFadeSmooth, 7u}) {
        SampleEdit e = region(0, 8);
        e.fadeInMs = 2.0;
        e.fadeOutMs = 2.0;
        e.fadeShape = shape;
        cases.push_back({"smooth fades, shape " + std::to_string(shape), m, 1, e,
                         {m[0] * smooth(1.0 / 3), m[1] * smooth(2.0 / 3), m[2], m[3], m[4], m[5], m[6] * smooth(2.0 / 3),
                          m[7] * smooth(1.0 / 3)}});
    }
    {
        // Each fade is cut to 2 of the 4 frames, giving 1/3 and 2/3 on the way in and the same
        // mirrored on the way out.
        SampleEdit e = region(0, 4);
        e.fadeInMs = 100.0;  // 100 frames, cut to half of 4
        e.fadeOutMs = 100.0;
        e.fadeShape = kFadeLinear;
        cases.push_back({"fades cut to half the region, overlapping nowhere", m, 1, e,
                         {m[0] / 3.0, m[1] * 2.0 / 3.0, m[2] * 2.0 / 3.0, m[3] / 3.0}});
    }
    {
        // Fades follow the output order, so after reversing, the fade-in falls on source frame 3.
        // One frame of fade gives t = 1/2.
        SampleEdit e = region(1, 4);
        e.reverse = true;
        e.fadeInMs = 1.0;
        e.fadeShape = kFadeLinear;
        cases.push_back({"reverse fades the region's last frame in", m, 1, e, {m[3] * 0.5, m[2], m[1]}});
    }
    {
        SampleEdit e = region(0, 8);
        e.normalize = true;
        e.gainDb = -20.0;  // ignored: normalisation replaces it
        // The peak of the region is its last value, 0.8, so every value is scaled by about 0.966 /
        // 0.8 = 1.21.
        const double g = kNormalizeTargetPeak / static_cast<double>(m[7]);
        std::vector<double> want;
        for (float v : m) want.push_back(v * g);
        cases.push_back({"normalise to -0.3 dBFS", m, 1, e, want});
    }
    {
        // Raising a peak of 5e-10 to the target would multiply noise by almost two thousand
        // million. Such a peak counts as silence, and the 20 dB gain, a factor of 10, applies.
        const std::vector<float> quiet = {1e-10f, -5e-10f};
        SampleEdit e = region(0, 2);
        e.normalize = true;
        e.gainDb = 20.0;
        cases.push_back({"normalising near-silence keeps gainDb", quiet, 1, e, {1e-10f * 10.0, -5e-10f * 10.0}});
    }
    {
        SampleEdit e = region(0, 4);
        e.removeDc = true;
        cases.push_back({"DC removal over the region", m, 1, e,
                         {m[0] - 0.25, m[1] - 0.25, m[2] - 0.25, m[3] - 0.25}});
    }
    {
        SampleEdit e = region(-2, 2);
        e.removeDc = true;
        // The mean is (0.1 + 0.2) / 2 = 0.15; counting the two missing frames would halve it.
        // Those frames stay at 0 and do not become -0.15.
        const double mean = (double(m[0]) + double(m[1])) / 2.0;
        cases.push_back({"DC mean counts only frames inside the source", m, 1, e, {0, 0, m[0] - mean, m[1] - mean}});
    }
    {
        SampleEdit e = region(0, 2);
        e.channelMode = kChannelsSwap;
        cases.push_back({"swap", s, 2, e, {s[1], s[0], s[3], s[2]}});
    }
    {
        // Both channels get the mean and the channel count stays 2. Frame 0 gives (0.1 - 0.05) / 2
        // = 0.025.
        SampleEdit e = region(0, 2);
        e.channelMode = kChannelsMono;
        const double a = (double(s[0]) + s[1]) / 2.0, b = (double(s[2]) + s[3]) / 2.0;
        cases.push_back({"mono", s, 2, e, {a, a, b, b}});
    }
    {
        SampleEdit e = region(0, 2);
        e.channelMode = kChannelsMono;
        e.removeDc = true;
        // Each channel has its own mean, 0.15 on the left and -0.1 on the right. Frame 0 becomes
        // -0.05 and 0.05, which cancel to 0, where mono alone gave 0.025.
        const double ml = (double(s[0]) + s[2]) / 2.0, mr = (double(s[1]) + s[3]) / 2.0;
        const double a = ((s[0] - ml) + (s[1] - mr)) / 2.0, b = ((s[2] - ml) + (s[3] - mr)) / 2.0;
        cases.push_back({"DC removal before mono", s, 2, e, {a, a, b, b}});
    }
    // With a single channel there is nothing to swap or mix, so the values pass through.
    for (std::uint8_t mode : {kChannelsSwap, kChannelsMono}) {
        SampleEdit e = region(0, 3);
        e.channelMode = mode;
        cases.push_back({"mono source ignores channel mode " + std::to_string(mode), m, 1, e, {m[0], m[1], m[2]}});
    }
    {
        const std::vector<float> three = {0.1f, 0.2f, 0.3f};
        SampleEdit e = region(0, 1);
        e.channelMode = kChannelsSwap;
        cases.push_back({"swap leaves the third channel", three, 3, e, {0.2f, 0.1f, 0.3f}});
    }
    {
        const std::vector<float> balanced = {0.5f, -0.5f, 0.5f, -0.5f};
        SampleEdit e = region(0, 2);
        e.channelMode = kChannelsMono;
        cases.push_back({"opposite channels cancel in mono", balanced, 2, e, {0, 0, 0, 0}});
        e.removeDc = true;
        cases.push_back({"and cancel with DC removal too", balanced, 2, e, {0, 0, 0, 0}});
    }
    {
        // The mean of the eight values is 0.45. The one-frame fade-out halves the last frame
        // rendered, which after reversing is source frame 0.
        SampleEdit e = region(0, 8);
        e.removeDc = true;
        e.reverse = true;
        e.gainDb = -6.0;
        e.fadeOutMs = 1.0;
        e.fadeShape = kFadeLinear;
        const double mean = 0.45, g = dbToGain(-6.0);
        cases.push_back({"DC, reverse, gain and fade together", m, 1, e,
                         {(m[7] - mean) * g, (m[6] - mean) * g, (m[5] - mean) * g, (m[4] - mean) * g, (m[3] - mean) * g,
                          (m[2] - mean) * g, (m[1] - mean) * g, (m[0] - mean) * g * 0.5}});
    }
    return cases;
}

TEST(RenderEdit, Table) {
    for (const RenderCase& c : renderCases()) {
        const std::vector<float> out = renderEdit(c.edit, viewOf(c.source, c.channels));
        // This has to stop the test on a mismatch, as the loop below indexes expected by the
        // output's size.
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.what << " at value " << i;
    }
}

TEST(RenderEdit, RendersNothingForEmptyRegionsAndSources) {
    const SampleSource mono = viewOf(kMono, 1);
    EXPECT_TRUE(renderEdit(region(4, 4), mono).empty());
    EXPECT_TRUE(renderEdit(region(5, 2), mono).empty());
    // The view is built by hand because viewOf would divide by zero channels.
    EXPECT_TRUE(renderEdit(region(0, 4), SampleSource{kMono.data(), 8, 0, 1000}).empty());
    EXPECT_TRUE(renderEdit(region(0, 4), SampleSource{nullptr, 8, 1, 1000}).empty());
}

TEST(RenderEdit, RefusesRegionsLongerThanAPayloadWithoutAllocating) {
    const SampleSource mono = viewOf(kMono, 1);
    const auto big = static_cast<std::int64_t>(kMaxRenderFrames);
    // Both regions are one frame over the limit. The second ends at frame 1, so a check on end
    // alone would let it through.
    EXPECT_TRUE(renderEdit(region(0, big + 1), mono).empty());
    EXPECT_TRUE(renderEdit(region(-big, 1), mono).empty());
    // The whole int64 range: end - start does not fit a signed 64-bit value.
    EXPECT_TRUE(renderEdit(region(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
                           mono)
                    .empty());
}

TEST(RenderEdit, FadeLengthFollowsTheRateAndStopsAtHalfTheRegion) {
    // 10 ms at 48000 Hz is 480 frames; on 600 frames it is cut to 300.
    const std::vector<float> ones(600, 1.0f);
    SampleEdit e = region(0, 600);
    e.fadeInMs = 10.0;
    e.fadeShape = kFadeLinear;
    const auto out = renderEdit(e, viewOf(ones, 1, 48000));
    ASSERT_EQ(out.size(), 600u);
    EXPECT_NEAR(out[0], 1.0 / 301.0, 1e-7);
    EXPECT_NEAR(out[299], 300.0 / 301.0, 1e-7);
    // The fade covers frames 0 to 299, so frame 300 must be the source value exactly.
    EXPECT_EQ(out[300], 1.0f);
    // Non-finite or negative lengths fade nothing.
    for (double ms : {-5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        e.fadeInMs = ms;
        const auto plain = renderEdit(e, viewOf(ones, 1, 48000));
        // Infinity is cut to half the region like any length that is too long, so the first value
        // is 1/301. The negative length and NaN leave it at 1.
        const float first = std::isinf(ms) ? static_cast<float>(1.0 / 301.0) : 1.0f;
        EXPECT_NEAR(plain[0], first, 1e-7) << ms;
    }
}

TEST(RenderEdit, DcRemovalCorrectsOnlyTheFirstEightChannels) {
    // Ten channels, every channel constant at 0.25 plus its index / 100.
    std::vector<float> data;
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 10; ++c) data.push_back(0.25f + static_cast<float>(c) / 100.0f);
    // Each channel is constant and so equals its own mean: a corrected channel turns to 0, and an
    // uncorrected one keeps its value.
    SampleEdit e = region(0, 3);
    e.removeDc = true;
    const auto out = renderEdit(e, viewOf(data, 10));
    ASSERT_EQ(out.size(), 30u);
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 8; ++c) EXPECT_NEAR(out[f * 10 + c], 0.0, 1e-7) << c;
        // Channels 8 and 9 are compared exactly, since they must pass through untouched. Every
        // frame is alike, so frame 0 of data serves for all three.
        EXPECT_EQ(out[f * 10 + 8], data[8]);
        EXPECT_EQ(out[f * 10 + 9], data[9]);
    }
}

struct LevelCase {
    std::string what;
    std::vector<float> source;
    int channels;
    SampleEdit edit;
    float peak;
    double rms;
};

TEST(RegionLevels, Table) {
    const auto& m = kMono;
    const auto& s = kStereo;
    // count is passed apart from the values because silent frames add nothing to the sum but still
    // belong in the divisor.
    const auto rmsOf = [](std::initializer_list<double> values, double count) {
        double sum = 0;
        for (double v : values) sum += v * v;
        return std::sqrt(sum / count);
    };
    SampleEdit gained = region(0, 4);
    gained.gainDb = 12.0;  // levels are taken before gain and fades
    gained.fadeInMs = 2.0;
    SampleEdit mono = region(0, 2);
    mono.channelMode = kChannelsMono;
    SampleEdit dc = region(0, 2);
    dc.removeDc = true;
    SampleEdit reversed = region(6, 10);
    reversed.reverse = true;
    // The divisor is frames in the region times channels: -4 to 2 gives 6, the reversed 6 to 10
    // gives 4, and two stereo frames give 4. The mono case holds 0.025 in every value, so peak and
    // RMS agree; the DC case leaves -0.05 and 0.05 around a mean of 0.15.
    const LevelCase cases[] = {
        {"mono region", m, 1, region(0, 4), m[3], rmsOf({m[0], m[1], m[2], m[3]}, 4)},
        {"before gain and fades", m, 1, gained, m[3], rmsOf({m[0], m[1], m[2], m[3]}, 4)},
        {"frames before 0 count as silence", m, 1, region(-4, 2), m[1], rmsOf({m[0], m[1]}, 6)},
        {"reversed past the end", m, 1, reversed, m[7], rmsOf({m[6], m[7]}, 4)},
        {"stereo counts every value", s, 2, region(0, 2), s[2], rmsOf({s[0], s[1], s[2], s[3]}, 4)},
        {"after the mono arrangement", s, 2, mono, 0.025f, 0.025},
        {"after DC removal", m, 1, dc, 0.05f, 0.05},
        {"empty region", m, 1, region(3, 3), 0.0f, 0.0},
        {"no channels", m, 0, region(0, 2), 0.0f, 0.0},
    };
    for (const LevelCase& c : cases) {
        // Starting at -1, which is no valid level, shows that the function writes zeros for empty
        // input and does not just leave its outputs alone.
        float peak = -1.0f;
        double rms = -1.0;
        const SampleSource source = c.channels > 0 ? viewOf(c.source, c.channels)
                                                   : SampleSource{c.source.data(), 8, 0, 1000};
        regionLevels(c.edit, source, peak, rms);
        EXPECT_NEAR(peak, c.peak, 1e-7) << c.what;
        EXPECT_NEAR(rms, c.rms, 1e-7) << c.what;
    }
}

TEST(RegionLevels, AHugeRegionAroundAShortSampleIsMeasuredWithoutWalkingIt) {
    float peak = 0;
    double rms = 0;
    // The region spans 2^41 frames, about 2.2 million million, around eight real ones. Visiting
    // each would take far too long, so the silent frames may enter only through the divisor.
    const std::int64_t half = std::int64_t{1} << 40;
    regionLevels(region(-half, half), viewOf(kMono, 1), peak, rms);
    double sum = 0;
    for (float v : kMono) sum += double(v) * v;
    EXPECT_EQ(peak, kMono[7]);
    // The sum covers the eight source values, but the mean is taken over the whole region.
    EXPECT_DOUBLE_EQ(rms, std::sqrt(sum / static_cast<double>(2 * half)));
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
