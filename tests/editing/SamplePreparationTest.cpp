/*
 * Checks the step that turns a recording in memory into a sample ready for a library.
 * prepareSample looks at the shape first, then at the values, then for silence, and only a
 * recording that passes gets a playback range, levels and a measurement. The tests make recordings
 * with small builders and read the result together with an optional failure kind, which success
 * and cancellation leave as it was. Expected ranges and measurements come from calling the trim
 * and measure functions directly on a copy of the audio.
 */
#include "editing/SamplePreparation.h"

#include "analysis/SilenceTrim.h"
#include "editing/AudioValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;

// A decaying noise-free hit: `lead` silent frames, a 1 kHz burst of `length`
// frames falling from `amplitude`, then `tail` silent frames, on every channel.
Sample hit(std::uint32_t channels, std::uint32_t rate, std::size_t lead, std::size_t length, std::size_t tail,
           float amplitude = 0.8f) {
    Sample s;
    s.name = "hit";
    s.path = "/audio/hit.wav";
    s.channels = channels;
    s.rate = rate;
    const std::size_t frames = lead + length + tail;
    s.pcm.assign(frames * channels, 0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The sine starts at 0, so the first frame of the burst is silent too. The decay depends
        // on time, not on frames: 9600 frames at 48 kHz last 0.2 s and end near 0.8 * e^-6, about
        // 0.002.
        const float v = static_cast<float>(amplitude * std::exp(-t * 30.0) * std::sin(2 * M_PI * 1000.0 * t));
        // Values are interleaved, so frame lead + i starts at that number times the channel count,
        // and each channel gets the same value.
        for (std::uint32_t c = 0; c < channels; ++c) s.pcm[(lead + i) * channels + c] = v;
    }
    return s;
}

// Takes a count of values, not of frames. That lets a test build a stereo sample of 101 values,
// which ends in half a frame, or one with no values at all.
Sample constant(std::uint32_t channels, std::uint32_t rate, std::size_t values, float value) {
    Sample s;
    s.channels = channels;
    s.rate = rate;
    s.pcm.assign(values, value);
    return s;
}

// Trimming is on by default. The tests of shape, values and levels switch it off so that the range
// stays the whole recording.
ImportSettings untrimmed() {
    ImportSettings settings;
    settings.trimSilence = false;
    return settings;
}

TEST(SamplePreparation, RefusesWhatIsNotMonoOrStereoAtAnImportRate) {
    // The rate limits are inclusive: 8000 and 384000 pass, one less or one more fails. The other
    // failing rows keep a valid rate, so only the channel or value count can be the cause.
    struct Case {
        const char* what;
        Sample sample;
        bool passes;
    } cases[] = {
        {"rate 7999", constant(1, 7999, 100, 0.5f), false},
        {"rate 8000", constant(1, 8000, 100, 0.5f), true},
        {"rate 384000", constant(2, 384000, 100, 0.5f), true},
        {"rate 384001", constant(1, 384001, 100, 0.5f), false},
        {"rate 0", constant(1, 0, 100, 0.5f), false},
        {"three channels", constant(3, 44100, 99, 0.5f), false},
        {"no channels", constant(0, 44100, 100, 0.5f), false},
        {"no values", constant(1, 44100, 0, 0.5f), false},
        {"stereo with an odd count", constant(2, 44100, 101, 0.5f), false},
        // Shape comes before damage and silence.
        {"three channels of NaN", constant(3, 44100, 99, std::numeric_limits<float>::quiet_NaN()), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a kind that no failing row here expects, so a kind that was written can be
        // told from one left alone.
        MakerFileFailure kind = MakerFileFailure::NotAudio;
        auto r = prepareSample(c.sample, untrimmed(), {}, &kind);
        EXPECT_EQ(r.ok(), c.passes);
        if (c.passes) {
            EXPECT_EQ(kind, MakerFileFailure::NotAudio);  // untouched on success
        } else {
            EXPECT_EQ(kind, MakerFileFailure::WrongFormat);
            EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
            // One message covers each kind of wrong shape, so the wording has to fit rate,
            // channels and length alike.
            EXPECT_EQ(r.error().message, "Use a nonempty mono or stereo audio sample at 8\u2013384 kHz.");
        }
    }
}

TEST(SamplePreparation, DamageAndSilence) {
    const float nearest = 1e-9f;  // 9.9999997e-10 as a float: still below 1e-9
    ASSERT_LT(static_cast<double>(nearest), 1e-9);
    // The two floats on either side of the silence limit. The limit is a double, so 1e-9f falls
    // just under it and counts as silence, while the next float up counts as sound. The assertions
    // hold that rounding fast, since the table below depends on it.
    const float above = std::nextafter(nearest, 1.0f);
    ASSERT_GE(static_cast<double>(above), 1e-9);

    // The NaN sits among zeros: if silence were judged before damage, this would be told as a
    // silent file.
    Sample nanAmongSilence = constant(1, 44100, 1000, 0.0f);
    nanAmongSilence.pcm[500] = std::numeric_limits<float>::quiet_NaN();
    Sample infAfterSound = constant(2, 44100, 1000, 0.25f);
    // The last of the 1000 values, so a scan that stops early or skips the end would miss it.
    infAfterSound.pcm[999] = -std::numeric_limits<float>::infinity();
    // Values a float holds but no library could store: the first fault in
    // order is the one told.
    Sample hugeAfterNaN = constant(1, 44100, 1000, 0.25f);
    hugeAfterNaN.pcm[10] = std::numeric_limits<float>::quiet_NaN();
    hugeAfterNaN.pcm[20] = 3.4e38f;
    Sample nanAfterHuge = hugeAfterNaN;
    // The same two faults in the other order, huge at 10 and NaN at 20, so the expected kind
    // changes from Damaged to TooLoud.
    std::swap(nanAfterHuge.pcm[10], nanAfterHuge.pcm[20]);
    // The smallest float above the limit. The second argument only gives the direction to step in.
    const float pastLargest = std::nextafter(kLargestStorableValue, 2 * kLargestStorableValue);

    // Several rows use negative values, because it is the magnitude that is compared with both
    // limits. Rows that pass expect NotAudio, which is just the value kind starts with.
    struct Case {
        const char* what;
        Sample sample;
        bool passes;
        MakerFileFailure kind;
        const char* message;
    } cases[] = {
        {"NaN among silence", nanAmongSilence, false, MakerFileFailure::Damaged,
         "The sample contains invalid audio values."},
        {"infinity as the last value", infAfterSound, false, MakerFileFailure::Damaged,
         "The sample contains invalid audio values."},
        {"all zero", constant(1, 44100, 1000, 0.0f), false, MakerFileFailure::Silent, "The file is silent."},
        {"the float nearest 1e-9", constant(1, 44100, 1000, -nearest), false, MakerFileFailure::Silent,
         "The file is silent."},
        {"the next float above", constant(1, 44100, 1000, above), true, MakerFileFailure::NotAudio, ""},
        {"the largest float", constant(1, 44100, 1000, std::numeric_limits<float>::max()), false,
         MakerFileFailure::TooLoud, "The sample's audio values are too large to store."},
        {"just past the largest storable value", constant(2, 44100, 1000, -pastLargest), false,
         MakerFileFailure::TooLoud, "The sample's audio values are too large to store."},
        {"the largest storable value", constant(2, 44100, 1000, -kLargestStorableValue), true,
         MakerFileFailure::NotAudio, ""},
        {"NaN before a huge value", hugeAfterNaN, false, MakerFileFailure::Damaged,
         "The sample contains invalid audio values."},
        {"a huge value before NaN", nanAfterHuge, false, MakerFileFailure::TooLoud,
         "The sample's audio values are too large to store."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakerFileFailure kind = MakerFileFailure::NotAudio;
        auto r = prepareSample(c.sample, untrimmed(), {}, &kind);
        EXPECT_EQ(r.ok(), c.passes);
        EXPECT_EQ(kind, c.kind);
        if (!c.passes) {
            EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
            EXPECT_EQ(r.error().message, c.message);
        }
    }
    // No failure record is needed to learn that it failed.
    EXPECT_FALSE(prepareSample(constant(1, 44100, 10, 0.0f), untrimmed(), {}, nullptr).ok());
}

TEST(SamplePreparation, UntrimmedKeepsTheWholeRecordingAndMeasuresIt) {
    Sample s = hit(2, 48000, 4800, 9600, 9600);
    // Copied before the sample is moved into the call, since the expected levels are worked out
    // from it afterwards.
    const std::vector<float> audio = s.pcm;
    auto r = prepareSample(std::move(s), untrimmed(), {}, nullptr);
    ASSERT_TRUE(r.ok());
    const Sample& p = r.value();
    EXPECT_EQ(p.pcm, audio);
    EXPECT_EQ(p.playbackStart, 0u);
    // The end counts frames, not values: 24000 frames of stereo are 48000 values, hence the
    // division by 2.
    EXPECT_EQ(p.playbackEnd, audio.size() / 2);
    double peak = 0.0, sum = 0.0;
    // Peak and rms run over the values of both channels, silence included, and are summed as
    // doubles. Summing as floats would drift past what EXPECT_DOUBLE_EQ accepts.
    for (float v : audio) {
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
        sum += static_cast<double>(v) * v;
    }
    EXPECT_DOUBLE_EQ(p.peak, peak);
    EXPECT_DOUBLE_EQ(p.rms, std::sqrt(sum / static_cast<double>(audio.size())));
    const auto expected = lib::hitsort::measure(audio, 2, 48000.0, 0, audio.size() / 2, {});
    EXPECT_EQ(p.measurement, expected);
    EXPECT_TRUE(p.measurement.hasValue);
    EXPECT_EQ(p.name, "hit");
    EXPECT_EQ(p.path, "/audio/hit.wav");
}

TEST(SamplePreparation, TrimMovesOnlyThePlaybackRange) {
    Sample s = hit(1, 44100, 4410, 22050, 8820);
    const std::vector<float> audio = s.pcm;
    ImportSettings settings;  // trim on, -60 and -90 dBFS
    auto r = prepareSample(std::move(s), settings, {}, nullptr);
    ASSERT_TRUE(r.ok());
    const Sample& p = r.value();
    // The source only points at audio, so that vector has to stay alive and unchanged while it is
    // used. With one channel the value count is also the frame count, 4410 + 22050 + 8820 = 35280.
    lib::trim::SampleSource source{audio.data(), static_cast<std::int64_t>(audio.size()), 1, 44100};
    const lib::trim::TrimRange range = lib::trim::trimSilenceEnds(source, -60, -90);
    EXPECT_EQ(p.playbackStart, static_cast<std::uint64_t>(range.start));
    EXPECT_EQ(p.playbackEnd, static_cast<std::uint64_t>(range.end));
    // The hit begins at 4410; the looser bound of 4000 leaves the trim room to start a little
    // before it.
    EXPECT_GT(p.playbackStart, 4000u);  // the leading silence is passed over
    EXPECT_LT(p.playbackEnd, audio.size());
    EXPECT_EQ(p.pcm.size(), audio.size());  // the recording stays whole
    // The level still covers the silence around the hit.
    double sum = 0.0;
    for (float v : audio) sum += static_cast<double>(v) * v;
    EXPECT_DOUBLE_EQ(p.rms, std::sqrt(sum / static_cast<double>(audio.size())));
    // Unlike the rms, the measurement covers only the trimmed range, so it has to be made after
    // the trim.
    EXPECT_EQ(p.measurement, lib::hitsort::measure(audio, 1, 44100.0, p.playbackStart, p.playbackEnd, {}));

    // A quiet recording that never reaches the start threshold keeps its
    // whole length as its range.
    auto quiet = prepareSample(constant(1, 44100, 1000, 1e-5f), settings, {}, nullptr);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.value().playbackStart, 0u);
    EXPECT_EQ(quiet.value().playbackEnd, 1000u);
}

TEST(SamplePreparation, ACancelledMeasurementFailsWithoutAKind) {
    MakerFileFailure kind = MakerFileFailure::TooLong;
    // The callback asks to stop the first time it is called. The recording itself is sound, so the
    // failure can only come from the cancellation.
    auto r = prepareSample(hit(1, 44100, 100, 4410, 100), untrimmed(), [] { return true; }, &kind);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
    EXPECT_EQ(r.error().message, "Import canceled.");
    // Still the starting value: a cancelled import says nothing about the file, so no kind may be
    // stored for it.
    EXPECT_EQ(kind, MakerFileFailure::TooLong);
}

}  // namespace
}  // namespace tw6::maker
