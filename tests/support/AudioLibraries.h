// Libraries whose samples mix formats: mono or stereo, 16-, 24- or 32-bit,
// raw or FLAC, whole or split into a head and a tail payload, together with
// the packed PCM every sample must read back as.
#pragma once

#include "format/Container.h"
#include "format/Zov6Writer.h"
#include "support/LibraryFiles.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tw6::test {

struct SampleAudioShape {
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;     // 16, 24, or 32 (raw only)
    std::uint32_t rate = 48000;
    std::uint64_t frames = 1000;
    std::uint64_t tailFrames = 0;  // 0: one whole payload
    std::uint16_t codec = 0;       // 0 raw packed PCM, 1 FLAC
    std::uint32_t seed = 1;
};

// One audio payload of `shape`'s codec and geometry holding `pcm` (packed
// PCM), with the head's role and first frame as given.
Bytes payloadFor(const SampleAudioShape& shape, std::span<const std::uint8_t> pcm, std::uint8_t role,
                 std::uint64_t firstFrame);

struct AudioLibrary {
    BuiltLibrary built;
    std::vector<Bytes> pcm;  // per sample, all frames, interleaved
};

// Deterministic packed PCM of any supported width (32 = float in [-1, 1]).
Bytes makeSampleAudio(std::uint16_t bits, std::uint16_t channels, std::uint64_t frames, std::uint32_t seed);

// One row per entry, in order; uids run 1, 2, ... (row, AUDI, then AUDT).
AudioLibrary makeAudioLibrary(const std::vector<SampleAudioShape>& samples);

// The blob of that payload; aborts the test when there is none.
fmt::PayloadBlob& blobOf(BuiltLibrary& lib, fmt::ChunkType type, std::uint64_t uid);

}  // namespace tw6::test
