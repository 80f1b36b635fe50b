// HitExtractor finds the individual drum hits in a stretch of mono float
// audio: where each attack starts (on a zero crossing), where its decay sinks
// into the noise, its peak and RMS, and a coarse 12-band spectrum of its attack
// with the noise reference of each band.
//
// Onsets come from a spectral novelty combined with an envelope novelty; each
// onset is then placed exactly on a fast peak-follower envelope; hits that are
// too short or too quiet are dropped, and, when more than five remain, so are
// quiet hits whose spectrum matches none of the loud ones (bleed from other
// drums). Callers keep the hit with the largest peak, the first of equal ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw6::detect {

// Attack bands: 12 bands from 60 Hz to 12 kHz.
inline constexpr int kHitBandCount = 12;

// One hit, a plain value.
struct ExtractedHit {
    std::int64_t start = 0;     // first sample of the hit
    std::int64_t end = 0;       // one past its last sample
    float peak = 0.0f;          // largest |sample| in [start, end)
    float rms = 0.0f;           // root mean square over [start, end)
    std::vector<float> bands;   // attack energy per band in dB; NaN where not above the floor
    std::vector<float> floors;  // reference energy per band in dB (+6 dB over pre-attack/noise)
};

class HitExtractor {
public:
    // The hits of samples in ascending start order; empty with fewer than 4096
    // samples, a rate outside 1 kHz to 768 kHz (or not a number), or nothing
    // that qualifies. Non-finite samples count as 0. Overwrites the members
    // below.
    std::vector<ExtractedHit> extract(std::span<const float> samples, double rate);

    // Drops the quiet hits whose attack spectrum matches none of the loud hits';
    // only when more than five hits are given. The others keep their order.
    std::vector<ExtractedHit> rejectForeign(std::vector<ExtractedHit> hits) const;

    // State of the last call (scratch, kept for inspection).
    std::vector<float> bandFloor;      // band floors of the hit described last
    std::vector<float> noiseSpectrum;  // 513 noise magnitudes of a 1024-point transform
    double rate = 44100.0;             // sampling rate of the last call
};

}  // namespace tw6::detect
