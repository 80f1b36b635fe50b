// WAV and AIFF files for tests of audio import, built byte by byte so that a
// test controls every header field (a data chunk that claims more than the
// file holds, a chunk after the audio, an odd channel count).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tw6::test {

struct PcmFileLayout {
    int bits = 16;           // 8, 16 or 24 integer; 32 with `floatingPoint`
    int channels = 2;
    std::uint32_t sampleRate = 48000;
    bool floatingPoint = false;
    // The length the data (WAV) or SSND (AIFF) chunk declares, when it must
    // differ from the bytes that follow.
    std::optional<std::uint32_t> declaredDataBytes;
    // Bytes appended after the audio chunk (another chunk, or garbage).
    std::vector<std::uint8_t> trailer;
};

// `packed` is interleaved little-endian PCM (as makePackedPcm makes it).
std::vector<std::uint8_t> wavFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout);
std::vector<std::uint8_t> aiffFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout);

// Packed integer PCM as the floats a full-scale fixed-to-float conversion
// gives (value / 2^(bits-1), exact for 8 to 24 bits), interleaved.
std::vector<float> packedToFloat(const std::vector<std::uint8_t>& packed, int bits);

}  // namespace tw6::test
