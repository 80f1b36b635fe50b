#include "analysis/SilenceTrim.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tw6::lib::trim {
namespace {

// The amplitudes of the default thresholds as the trim compares them.
const float kMinus60 = static_cast<float>(std::pow(10.0, -60.0 / 20.0));
const float kMinus90 = static_cast<float>(std::pow(10.0, -90.0 / 20.0));

struct Loud {
    std::int64_t frame;
    int channel;
    float value;
};

struct TrimCase {
    const char* name;
    std::int64_t frames;
    std::int32_t channels;
    std::int32_t rate;
    std::vector<Loud> values;  // everything else is 0
    TrimRange expected;
};

TEST(SilenceTrim, FindsTheAudibleRangePlusTail) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const TrimCase cases[] = {
        // end = 101 + 480 (10 ms at 48 kHz).
        {"SingleLoudFrame48k", 48000, 1, 48000, {{100, 0, 0.5f}}, {100, 581}},
        // llround(441.0) = 441; llround(220.5) = 221: halves round away from zero.
        {"Tail44100", 44100, 1, 44100, {{100, 0, 0.5f}}, {100, 542}},
        {"Tail22050HalfRoundsUp", 22050, 1, 22050, {{100, 0, 0.5f}}, {100, 322}},
        // The last frame above the end threshold, not the start threshold.
        {"QuietTailCounts", 48000, 1, 48000, {{100, 0, 0.5f}, {300, 0, kMinus90}}, {100, 781}},
        {"BelowEndThresholdDoesNot", 48000, 1, 48000, {{100, 0, 0.5f}, {300, 0, kMinus90 * 0.99f}}, {100, 581}},
        // A threshold exactly equal to |sample| counts, either sign.
        {"StartExactlyAtThreshold", 48000, 1, 48000, {{7, 0, -kMinus60}}, {7, 488}},
        {"JustBelowStartThreshold", 1000, 1, 48000, {{7, 0, std::nextafter(kMinus60, 0.0f)}}, {0, 1000}},
        // Any one channel makes the frame audible.
        {"SecondChannelCounts", 48000, 2, 48000, {{40, 1, 0.5f}, {90, 1, 0.01f}}, {40, 571}},
        // The tail stops at the last frame.
        {"TailClampedToEnd", 1000, 1, 48000, {{100, 0, 0.5f}, {900, 0, 0.5f}}, {100, 1000}},
        {"LastFrameAudible", 1000, 1, 48000, {{999, 0, 0.5f}}, {999, 1000}},
        // Never reaching the start threshold gives the whole sample, even
        // when the end threshold is passed.
        {"NothingAudible", 1000, 1, 48000, {}, {0, 1000}},
        {"OnlyEndThresholdReached", 1000, 2, 48000, {{500, 1, kMinus90 * 2}}, {0, 1000}},
        // NaN is never audible; an infinity is as loud as it gets.
        {"NaNNeverAudible", 1000, 1, 48000, {{10, 0, nan}, {20, 0, 0.5f}, {500, 0, nan}}, {20, 501}},
        {"OnlyNaN", 1000, 1, 48000, {{10, 0, nan}}, {0, 1000}},
        {"InfinityAudible", 1000, 1, 48000, {{30, 0, -inf}}, {30, 511}},
        // Without a rate there is no tail, and end stays past start.
        {"NoRateNoTail", 100, 1, 0, {{50, 0, 0.5f}}, {50, 51}},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(static_cast<std::size_t>(c.frames * c.channels), 0.0f);
        for (const Loud& l : c.values) audio[static_cast<std::size_t>(l.frame * c.channels + l.channel)] = l.value;
        const SampleSource source{audio.data(), c.frames, c.channels, c.rate};
        EXPECT_EQ(trimSilenceEnds(source, -60.0, -90.0), c.expected);
    }
}

TEST(SilenceTrim, DegenerateSourcesGiveTheWholeSample) {
    const std::vector<float> audio(100, 1.0f);
    struct Case {
        const char* name;
        SampleSource source;
        TrimRange expected;
    } cases[] = {
        {"NullData", {nullptr, 100, 1, 48000}, {0, 100}},
        {"NoFrames", {audio.data(), 0, 1, 48000}, {0, 0}},
        {"NegativeFrames", {audio.data(), -3, 1, 48000}, {0, -3}},
        {"NoChannels", {audio.data(), 100, 0, 48000}, {0, 100}},
        {"NegativeChannels", {audio.data(), 100, -1, 48000}, {0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimSilenceEnds(c.source, -60.0, -90.0), c.expected);
    }
}

TEST(SilenceTrim, ThresholdsFollowTheChoices) {
    // One frame at -40 dB: audible for a -42 start threshold, not for -36.
    std::vector<float> audio(1000, 0.0f);
    audio[200] = 0.01f;
    const SampleSource source{audio.data(), 1000, 1, 48000};
    EXPECT_EQ(trimSilenceEnds(source, -42.0, -90.0), (TrimRange{200, 681}));
    EXPECT_EQ(trimSilenceEnds(source, -36.0, -90.0), (TrimRange{0, 1000}));
}

TEST(SilenceTrim, SingleThresholdTrim) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TrimCase cases[] = {
        // Loud from frame 1000 to 5000 at 44100 Hz: 1000 to 5001 + 441.
        {"LoudSpan44100", 44100, 1, 44100, {{1000, 0, 0.5f}, {3000, 0, -0.2f}, {5000, 0, 0.5f}}, {1000, 5442}},
        {"TailClampedToEnd", 5200, 1, 44100, {{1000, 0, 0.5f}, {5000, 0, 0.5f}}, {1000, 5200}},
        // One threshold for both ends: a frame below it does not extend the range.
        {"QuietTailIgnored", 48000, 1, 48000, {{100, 0, 0.5f}, {300, 0, kMinus90}}, {100, 581}},
        {"ExactlyAtThreshold", 48000, 2, 48000, {{7, 1, -kMinus60}}, {7, 488}},
        {"NothingLoud", 1000, 1, 48000, {{500, 0, kMinus90}}, {0, 1000}},
        {"NaNNeverLoud", 1000, 1, 48000, {{10, 0, nan}, {20, 0, 0.5f}, {600, 0, nan}}, {20, 501}},
        {"LastFrameLoudNoRate", 100, 1, 0, {{99, 0, 0.5f}}, {99, 100}},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(static_cast<std::size_t>(c.frames * c.channels), 0.0f);
        for (const Loud& l : c.values) audio[static_cast<std::size_t>(l.frame * c.channels + l.channel)] = l.value;
        const SampleSource source{audio.data(), c.frames, c.channels, c.rate};
        EXPECT_EQ(trimSilence(source, -60.0), c.expected);
    }
    const std::vector<float> audio(100, 1.0f);
    EXPECT_EQ(trimSilence({nullptr, 100, 1, 48000}, -60.0), (TrimRange{0, 100}));
    EXPECT_EQ(trimSilence({audio.data(), 0, 1, 48000}, -60.0), (TrimRange{0, 0}));
    EXPECT_EQ(trimSilence({audio.data(), 100, 0, 48000}, -60.0), (TrimRange{0, 100}));
}

TEST(SilenceTrim, ChoiceLists) {
    EXPECT_EQ(kStartChoicesDb.size(), 9u);
    EXPECT_EQ(kStartChoicesDb.front(), -24);
    EXPECT_EQ(kStartChoicesDb.back(), -72);
    EXPECT_EQ(kEndChoicesDb.size(), 11u);
    EXPECT_EQ(kEndChoicesDb.front(), -60);
    EXPECT_EQ(kEndChoicesDb.back(), -120);
    for (std::size_t i = 1; i < kStartChoicesDb.size(); ++i) EXPECT_EQ(kStartChoicesDb[i], kStartChoicesDb[i - 1] - 6);
    for (std::size_t i = 1; i < kEndChoicesDb.size(); ++i) EXPECT_EQ(kEndChoicesDb[i], kEndChoicesDb[i - 1] - 6);
}

TEST(SilenceTrim, ChoiceLabelsUseTheMinusSign) {
    const std::string minus = "\xE2\x88\x92";
    EXPECT_EQ(choiceLabel(-60), minus + "60 dB");
    EXPECT_EQ(choiceLabel(0), "0 dB");
    EXPECT_EQ(choiceLabel(6), "6 dB");
    EXPECT_EQ(choiceLabel(-120), minus + "120 dB");
    EXPECT_EQ(choiceLabel(-120).size(), 9u);
    EXPECT_EQ(choiceLabel(INT_MIN), minus + "2147483648 dB");
    for (int db : kStartChoicesDb) EXPECT_EQ(choiceLabel(db).find('-'), std::string::npos);
    for (int db : kEndChoicesDb) EXPECT_EQ(choiceLabel(db).find('-'), std::string::npos);
}

}  // namespace
}  // namespace tw6::lib::trim
