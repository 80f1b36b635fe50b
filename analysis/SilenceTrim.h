// Silence trimming: the playback range of an imported recording, from its
// first audible frame to its last audible frame plus a short tail. Only the
// range is found here; the audio itself is always kept whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tw6::lib::trim {

// A read-only view of interleaved float audio: frames x channels values.
struct SampleSource {
    const float* data = nullptr;
    std::int64_t frames = 0;
    std::int32_t channels = 0;
    std::int32_t rate = 0;  // Hz
};

// A playback range in frames: `start` is the first frame played, `end` the
// frame after the last one.
struct TrimRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const TrimRange&) const = default;
};

// The start-threshold choices offered to the user, in dB; -60 is the default.
inline constexpr std::array<int, 9> kStartChoicesDb{-24, -30, -36, -42, -48, -54, -60, -66, -72};
// The end-threshold choices, in dB; -90 is the default. The end threshold sits
// lower than the start so that a decaying tail is not cut while still heard.
inline constexpr std::array<int, 11> kEndChoicesDb{-60, -66, -72, -78, -84, -90, -96, -102, -108, -114, -120};

// The tail kept after the last audible frame, in seconds (10 ms), so that the
// final decay below the end threshold is not cut off abruptly.
inline constexpr double kTailSeconds = 0.01;

// The range from the first frame in which any channel reaches the start
// threshold to the last later frame in which any channel reaches the end
// threshold, plus the tail, clamped to the audio. Degenerate audio (no data,
// no frames, no channels) and audio that never reaches the start threshold
// give the whole sample {0, frames}. A NaN sample is never audible. Never
// fails, reads each sample at most once and allocates nothing.
TrimRange trimSilenceEnds(const SampleSource& source, double startDb, double endDb);

// The single-threshold trim of a sample being edited: from the first to the
// last frame in which any channel reaches thresholdDb, plus the 10 ms tail,
// clamped to the audio. Degenerate audio and audio that never reaches the
// threshold give {0, frames}; a NaN sample is never loud. Never fails.
TrimRange trimSilence(const SampleSource& source, double thresholdDb);

// The label shown for a threshold choice: "−60 dB" with the typographic minus
// U+2212 for negative values (never the ASCII hyphen), "0 dB", "6 dB".
std::string choiceLabel(int db);

}  // namespace tw6::lib::trim
