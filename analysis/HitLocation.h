// The hit extractor's second stage on its own: turning one onset into the
// exact start of a hit on the fast peak-follower envelope, or skipping it.
// HitExtractor::extract is its only caller; it stands apart so that its rules
// can be exercised on hand-made envelopes.
#pragma once

#include <cstdint>
#include <span>

namespace tw6::detect {

// What the placement reads: the samples, their peak-follower envelope (the
// largest state reached within each hop), the hop in samples and the rate.
struct EnvelopeView {
    std::span<const float> samples;
    std::span<const float> env;
    std::int64_t hop = 1;
    double rate = 44100.0;
};

// A placed hit: its start sample and the hop index of its envelope peak;
// start -1 when the onset is skipped.
struct LocatedOnset {
    std::int64_t start = -1;
    std::int64_t peak = -1;
};

// Places the onset at sample `onset`, given the previous accepted hit's
// envelope peak and start (-1 for none). Skips an onset that lies within the
// previous hit's rise, stands less than 6 dB above what came before it, or
// would start less than 12 ms after the previous start.
LocatedOnset locateOnset(const EnvelopeView& view, std::int64_t onset, std::int64_t prevPeak, std::int64_t prevStart);

}  // namespace tw6::detect
