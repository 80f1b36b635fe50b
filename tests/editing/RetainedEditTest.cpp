/*
 * Checks that rendering a retained edit gives back a buffer as long as the source, with the frames
 * inside the bounds processed and the frames outside them copied. The helpers build interleaved
 * samples, wrap them in a view and set the bounds, and each test hands the edit and the view to
 * renderRetainedEdit. An edit that does not fit its source gives an empty vector, so the tests
 * check emptiness or size before they trust single values. Expected numbers are worked out by hand
 * from the source samples.
 */
#include "editing/RetainedEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::lib::trim::SampleSource;

// Frame f, channel c holds a value that tells both apart: 0.001 f + 0.0001 c + 0.1.
std::vector<float> numbered(std::int64_t frames, int channels) {
    // Samples are interleaved, so frame f, channel c sits at f * channels + c.
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(f * channels + c)] = static_cast<float>(0.001 * f + 0.0001 * c + 0.1);
    return out;
}

SampleSource view(const std::vector<float>& data, int channels, int rate = 44100) {
    // The view points into data and does not own it, so the vector must outlive every use of the
    // view. The frame count is the value count divided by channels, which must not be 0.
    return {data.data(), static_cast<std::int64_t>(data.size()) / channels, channels, rate};
}

// start is the first frame processed and end the first one after it: bounds(100, 200) covers
// frames 100 to 199.
SampleEdit bounds(std::int64_t start, std::int64_t end) {
    SampleEdit e;
    e.start = start;
    e.end = end;
    return e;
}

TEST(RetainedEdit, RefusesEditsThatDoNotFitTheSource) {
    const std::vector<float> audio = numbered(100, 2);
    struct Case {
        const char* what;
        SampleSource source;
        SampleEdit edit;
    };
    // Each row breaks one rule and keeps the rest valid. The source has 100 frames, so an end of
    // 101 is the smallest that runs past it.
    const Case cases[] = {
        {"no data", {nullptr, 100, 2, 44100}, bounds(0, 10)},
        {"no channel", {audio.data(), 100, 0, 44100}, bounds(0, 10)},
        {"no frame", {audio.data(), 0, 2, 44100}, bounds(0, 1)},
        {"start below 0", view(audio, 2), bounds(-1, 10)},
        {"empty bounds", view(audio, 2), bounds(10, 10)},
        {"end before start", view(audio, 2), bounds(10, 5)},
        {"end past the last frame", view(audio, 2), bounds(50, 101)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(renderRetainedEdit(c.edit, c.source).empty());
    }
    // The largest bounds that fit must render. Without this, a function that refused everything
    // would pass the loop above.
    EXPECT_EQ(renderRetainedEdit(bounds(0, 100), view(audio, 2)).size(), audio.size());
}

TEST(RetainedEdit, ProcessesTheBoundsAndKeepsEveryOtherFrame) {
    const std::vector<float> audio = numbered(300, 2);
    SampleEdit e = bounds(100, 200);
    e.reverse = true;
    e.gainDb = 6.0;
    const std::vector<float> out = renderRetainedEdit(e, view(audio, 2));
    ASSERT_EQ(out.size(), audio.size());
    const float gain = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    for (std::int64_t f = 0; f < 300; ++f) {
        for (int c = 0; c < 2; ++c) {
            const std::size_t at = static_cast<std::size_t>(f * 2 + c);
            // Frames outside the bounds are compared exactly, since they must be copies; processed
            // ones get a small tolerance for rounding.
            if (f < 100 || f >= 200) {
                EXPECT_EQ(out[at], audio[at]) << "frame " << f;
            } else {
                // Frame 199 of the source lands at 100 and frame 100 at 199.
                const std::size_t from = static_cast<std::size_t>((299 - f) * 2 + c);
                EXPECT_NEAR(out[at], audio[from] * gain, 1e-6) << "frame " << f;
            }
        }
    }
    // The same mirror with indices written out: value 200 is frame 100, left, and value 398 is
    // frame 199, left. This does not lean on the loop's own formula.
    EXPECT_NEAR(out[200], audio[398] * gain, 1e-6);
    EXPECT_NEAR(out[398], audio[200] * gain, 1e-6);
}

TEST(RetainedEdit, ChannelModesNormaliseAndFades) {
    // Stereo with a DC offset: left 0.5 + 0.25 s, right 0.5 - 0.25 s.
    std::vector<float> audio;
    for (int f = 0; f < 200; ++f) {
        // The sign flips each frame, so over the even count of 200 frames s sums to 0 and each
        // channel's mean is exactly 0.5.
        const float s = (f % 2 == 0) ? 1.0f : -1.0f;
        audio.push_back(0.5f + 0.25f * s);
        audio.push_back(0.5f - 0.25f * s);
    }
    {
        SCOPED_TRACE("mono is the mean of both channels");
        SampleEdit e = bounds(0, 200);
        e.channelMode = kChannelsMono;
        const auto out = renderRetainedEdit(e, view(audio, 2));
        ASSERT_EQ(out.size(), audio.size());
        // The s parts cancel: (0.5 + 0.25 s + 0.5 - 0.25 s) / 2 = 0.5. The result keeps two
        // channels, both holding the mean.
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], 0.5f);
    }
    {
        SCOPED_TRACE("swap trades left and right");
        SampleEdit e = bounds(10, 20);
        e.channelMode = kChannelsSwap;
        const auto out = renderRetainedEdit(e, view(audio, 2));
        // Values 20 and 21 are the left and right of frame 10, the first in the bounds. Value 18
        // is the left of frame 9, just before them, and must not be swapped.
        EXPECT_EQ(out[20], audio[21]);
        EXPECT_EQ(out[21], audio[20]);
        EXPECT_EQ(out[18], audio[18]);
    }
    {
        SCOPED_TRACE("normalise after DC removal: a peak of 0.25 lands at -0.3 dBFS");
        SampleEdit e = bounds(0, 200);
        e.removeDc = true;
        e.normalize = true;
        e.gainDb = -20.0;  // plays no part
        const auto out = renderRetainedEdit(e, view(audio, 2));
        // Frame 0 is 0.75 and 0.25; less the mean of 0.5 that leaves 0.25 and -0.25. Scaling the
        // peak to 10^(-0.3 / 20) = 0.96605 gives both expected values.
        EXPECT_NEAR(out[0], 0.9660508789898133, 1e-6);
        EXPECT_NEAR(out[1], -0.9660508789898133, 1e-6);
    }
    {
        SCOPED_TRACE("normalise on silence applies the gain instead");
        const std::vector<float> quiet(400, 0.0f);
        SampleEdit e = bounds(0, 200);
        e.normalize = true;
        e.gainDb = 6.0;
        const auto out = renderRetainedEdit(e, view(quiet, 2));
        // Dividing the target by a peak of 0 would give an infinite gain, and 0 times infinity is
        // NaN, which equals nothing, so this exact comparison would fail.
        EXPECT_EQ(out, quiet);
    }
    {
        SCOPED_TRACE("fades never cover more than half the bounds");
        const std::vector<float> ones(100, 1.0f);
        // At 1000 Hz, 2000 ms asks for 2000 frames on each side; half of the 100 frames in the
        // bounds leaves 50.
        SampleEdit e = bounds(0, 100);
        e.fadeInMs = 2000.0;
        e.fadeOutMs = 2000.0;
        e.fadeShape = kFadeLinear;
        const auto out = renderRetainedEdit(e, view(ones, 1, 1000));
        // 50 frames each: in (i + 1) / 51, out (100 - i) / 51.
        EXPECT_NEAR(out[0], 1.0 / 51.0, 1e-6);
        EXPECT_NEAR(out[49], 50.0 / 51.0, 1e-6);
        // Frames 49 and 50 hold the same level because the fade-in ends where the fade-out begins.
        // An overlap would multiply the two and lower both.
        EXPECT_NEAR(out[50], 50.0 / 51.0, 1e-6);
        EXPECT_NEAR(out[99], 1.0 / 51.0, 1e-6);
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
