// AUTO-TRIM with a stand-in extractor: it runs from 4096 frames on, keeps
// the loudest hit (the first of equal peaks) with its fades, and falls back
// to the silence trim 60 dB under the peak when no hit is found.
#include "editing/AutoTrim.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::detect::ExtractedHit;
using tw6::lib::trim::SampleSource;

ExtractedHit hitAt(std::int64_t start, std::int64_t end, float peak) {
    ExtractedHit h;
    h.start = start;
    h.end = end;
    h.peak = peak;
    return h;
}

// Answers with fixed hits and remembers what it was given.
struct FixedFinder {
    std::vector<ExtractedHit> hits;
    std::vector<float> seen;
    double rate = 0.0;
    int calls = 0;
    HitFinder finder() {
        return [this](std::span<const float> mono, double r) {
            seen.assign(mono.begin(), mono.end());
            rate = r;
            ++calls;
            return hits;
        };
    }
};

SampleEdit settings() {
    SampleEdit e;
    e.start = 10;
    e.end = 20;
    e.fadeInMs = 3.0;
    e.fadeOutMs = 4.0;
    e.fadeShape = kFadeExponential;
    e.gainDb = -2.0;
    e.reverse = true;
    e.channelMode = kChannelsSwap;
    return e;
}

TEST(AutoTrim, RunsOnlyFrom4096FramesWithAChannel) {
    FixedFinder f;
    f.hits = {hitAt(100, 200, 0.5f)};
    std::vector<float> pcm(4096, 0.1f);
    const SampleEdit e = settings();
    EXPECT_EQ(autoTrimmed(e, SampleSource{pcm.data(), 4095, 1, 48000}, f.finder()), e);
    EXPECT_EQ(autoTrimmed(e, SampleSource{pcm.data(), 4096, 0, 48000}, f.finder()), e);
    EXPECT_EQ(f.calls, 0);
    const SampleEdit t = autoTrimmed(e, SampleSource{pcm.data(), 4096, 1, 48000}, f.finder());
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(t.start, 100);
    EXPECT_EQ(f.rate, 48000.0);
}

TEST(AutoTrim, TheLoudestHitWinsAndTheFirstOfEqualPeaks) {
    FixedFinder f;
    f.hits = {hitAt(100, 900, 0.4f), hitAt(1000, 2000, 0.8f), hitAt(3000, 3500, 0.8f), hitAt(4000, 4100, 0.2f)};
    // Stereo: the extractor hears the mean of the channels.
    std::vector<float> pcm(2 * 5000);
    pcm[2 * 7] = 0.6f;
    pcm[2 * 7 + 1] = 0.2f;
    const SampleEdit t = autoTrimmed(settings(), SampleSource{pcm.data(), 5000, 2, 44100}, f.finder());
    EXPECT_EQ(t.start, 1000);
    EXPECT_EQ(t.end, 2000);
    EXPECT_EQ(t.fadeInMs, kAutoTrimFadeInMs);
    EXPECT_EQ(t.fadeOutMs, kAutoTrimFadeOutMs);
    EXPECT_EQ(t.fadeShape, kFadeExponential);  // shape, gain and process flags stay
    EXPECT_EQ(t.gainDb, -2.0);
    EXPECT_TRUE(t.reverse);
    EXPECT_EQ(t.channelMode, kChannelsSwap);
    ASSERT_EQ(f.seen.size(), 5000u);
    EXPECT_FLOAT_EQ(f.seen[7], 0.4f);
}

TEST(AutoTrim, WithoutAHitTrimsSilence60DbUnderThePeakKeepingTheFades) {
    FixedFinder f;  // finds nothing
    std::vector<float> pcm(8000, 0.0f);
    pcm[2000] = 0.5f;     // the peak: the floor is 0.5 / 1000
    pcm[3000] = 0.0006f;  // above the floor
    pcm[5000] = 0.0004f;  // below it
    const SampleEdit t = autoTrimmed(settings(), SampleSource{pcm.data(), 8000, 1, 1000}, f.finder());
    EXPECT_EQ(t.start, 2000);
    EXPECT_EQ(t.end, 3011);  // the last loud frame + 1 + 10 ms
    EXPECT_EQ(t.fadeInMs, 3.0);
    EXPECT_EQ(t.fadeOutMs, 4.0);

    // Silence: the floor stays finite and the whole recording is kept.
    std::vector<float> silent(8000, 0.0f);
    const SampleEdit s = autoTrimmed(settings(), SampleSource{silent.data(), 8000, 1, 1000}, f.finder());
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.end, 8000);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
