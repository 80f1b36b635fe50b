// Hit preparation brings the analysis audio of one sample to the form every
// physical-profile analysis expects: 44100 Hz, its onset 2 ms from the
// start, peak 1, at most two seconds.
#pragma once

#include "format/Result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tw6::lib {

// The analysis audio of one sample, as a sample reader hands it over.
struct Pa6 {
    std::vector<float> samples;  // mono
    std::uint32_t rate = 44100;  // Hz; 44100 when nothing was read
};

// Every physical-profile analysis runs at this rate.
inline constexpr std::uint32_t kAnalysisRate = 44100;
// Rates a hit may arrive at; the five-second budget of the readers keeps the
// resampling input bounded.
inline constexpr std::uint32_t kMinHitRate = 1000;
inline constexpr std::uint32_t kMaxHitRate = 384000;
inline constexpr std::uint64_t kMaxHitSeconds = 5;
// A prepared hit keeps at most 2 s; shorter than 1024 samples (one analysis
// frame) it is not used.
inline constexpr std::size_t kMaxPreparedSamples = 88200;
inline constexpr std::size_t kMinPreparedSamples = 1024;

// The prepared hit: resampled to 44100 Hz, onset-aligned, peak-normalised
// and cut to 88200 samples. Empty when the hit is dropped (no samples, the
// onset past the end, or a peak below 1e-9); it may be shorter than 1024
// samples, which the caller then drops too. Fails with ModelInvalid and
// "analysis sample rate outside 1000..384000", "analysis resampling input
// exceeds five seconds", "nonfinite analysis input" or, when finite input
// overflows in the resampler, "analysis resampling overflowed".
fmt::Result<std::vector<float>> prepareHit(const Pa6& hit);

// The hit at 44100 Hz through a polyphase windowed-sinc filter (Kaiser,
// beta 5, 20 * max(up, down) + 1 taps); a copy at 44100 Hz. `rate` must be
// at least 1.
std::vector<float> resampleTo44100(std::span<const float> x, std::uint32_t rate);

// Removes the lead-in before the block of 22 samples with the steepest rise
// in level, keeping 88 samples (2 ms) before it. Hits of fewer than 88
// samples are left alone.
void alignOnset(std::vector<float>& x);

}  // namespace tw6::lib
